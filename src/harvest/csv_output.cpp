/*
 * Writes the shop CSV. CsvFileStream wraps a file descriptor in Buffer, which tracks the size
 * after the last complete write so a failed write is cut back to it, and openAt reopens an
 * existing file cut to a given length to go on writing. Every failure becomes a LocalFile error
 * with one of two messages. The header line comes in three forms: CP932 bytes, UTF-8 with a byte
 * order mark, and plain UTF-8. Each row field is entity-decoded, guarded against formulas outside
 * the plain form, quote-doubled and quoted.
 */
#include "harvest/csv_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/messages.h"
#include "common/posix_io.h"
#include "common/text.h"

namespace zbg {

namespace {

// Every open failure, from open or openAt, reports messages::kFileInUse.
Failure OpenFailed() {
    return Failure(ErrorKind::LocalFile, std::string(messages::kFileInUse));
}

Failure WriteFailed() {
    return Failure(ErrorKind::LocalFile, std::string(messages::kOutputNotWritten));
}

} // namespace

// The open file and the size it had after the last write that landed whole.
class CsvFileStream::Buffer {
public:
    ~Buffer() { Close(); }

    bool Open(const std::string& path) {
        Close();
        // O_TRUNC starts the file empty, and the process umask narrows the 0666 mode.
        fd_.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        return fd_.Valid();
    }
    bool OpenAt(const std::string& path, std::uint64_t length) {
        Close();
        fd_.Reset(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
        if (!fd_.Valid()) {
            return false;
        }
        struct stat info {};
        const auto at = static_cast<off_t>(length);
        const int fd = fd_.Get();
        // Refuses anything but a regular file at least length bytes long, then cuts it to length
        // and puts the offset there. For example, a 5000-byte file reopened at 4096 loses its last
        // 904 bytes.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < at || ::ftruncate(fd, at) != 0 ||
            ::lseek(fd, at, SEEK_SET) != at) {
            // Any failing step closes the descriptor, so IsOpen reports false.
            fd_.Reset();
            return false;
        }
        whole_ = at;
        return true;
    }
    bool Write(std::string_view bytes) {
        // After one failed write every later write is refused, so nothing is written at an offset
        // beyond the cut.
        if (!fd_.Valid() || failed_) {
            return false;
        }
        if (!WriteAll(fd_.Get(), bytes)) {
            // Part of these bytes may have landed: back to the last whole write. A device
            // that cannot be cut (nothing landed there anyway) is left as it is.
            failed_ = true;
            [[maybe_unused]] const int cut = ::ftruncate(fd_.Get(), whole_);
            return false;
        }
        whole_ += static_cast<off_t>(bytes.size());
        return true;
    }
    // Also refused after a failed write, so the caller sees that failure again.
    bool SyncToDisk() { return fd_.Valid() && !failed_ && ::fdatasync(fd_.Get()) == 0; }
    std::uint64_t Length() const { return static_cast<std::uint64_t>(whole_); }
    bool IsOpen() const { return fd_.Valid(); }
    bool Close() {
        if (!fd_.Valid()) {
            return true;
        }
        // Reports whether every write landed, and resets the state so another file can be opened.
        const bool whole = !failed_;
        fd_.Reset();
        whole_ = 0;
        failed_ = false;
        return whole;
    }

private:
    UniqueFd fd_;
    off_t whole_ = 0; // file size after the last write that landed whole
    bool failed_ = false;
};

CsvFileStream::CsvFileStream() : buffer_(std::make_unique<Buffer>()) {}

// Defaulted here, where Buffer is complete, because the unique_ptr must delete it.
CsvFileStream::~CsvFileStream() = default;

Result<void> CsvFileStream::open(const std::string& path) {
    return buffer_->Open(path) ? Ok() : Result<void>(OpenFailed());
}

Result<void> CsvFileStream::openAt(const std::string& path, std::uint64_t length) {
    return buffer_->OpenAt(path, length) ? Ok() : Result<void>(OpenFailed());
}

Result<void> CsvFileStream::write(std::string_view bytes) {
    return buffer_->Write(bytes) ? Ok() : Result<void>(WriteFailed());
}

Result<void> CsvFileStream::syncToDisk() {
    return buffer_->SyncToDisk() ? Ok() : Result<void>(WriteFailed());
}

std::uint64_t CsvFileStream::length() const {
    return buffer_->Length();
}

bool CsvFileStream::is_open() const {
    return buffer_->IsOpen();
}

Result<void> CsvFileStream::close() {
    return buffer_->Close() ? Ok() : Result<void>(WriteFailed());
}

const Cp932& CsvHeader() {
    // Built once, on first use, as CP932.
    static const Cp932 header = ToCp932(
        "\"店ID\",\"店名\",\"店名カナ\",\"ジャンル\",\"エリア\",\"店舗紹介文\",\"住所\",\"アクセス\","
        "\"電話番号1\",\"電話番号2\",\"営業時間\",\"お問い合わせ時間\",\"ネット予約受付時間\",\"定休日\","
        "\"平均予算\",\"ネット予約のポイント利用\",\"クレジットカード\",\"電子マネー\",\"QRコード決済\","
        "\"料金備考\",\"総席数\",\"最大宴会収容人数\",\"個室\",\"座敷\",\"掘りごたつ\",\"貸切\",\"禁煙・喫煙\","
        "\"携帯の電波\",\"Wi-Fi\",\"バリアフリー\",\"駐車場\",\"その他設備\",\"飲み放題\",\"食べ放題\",\"お酒\","
        "\"お子様連れ\",\"ウェディングパーティー・二次会\",\"備考\",\"感染症対策情報\",\"口コミ数\","
        "\"情報の出典元\",\"更新日\",\"緯度（世界測地系）\",\"経度（世界測地系）\",\"店舗ホームページ\","
        "\"詳細ページURL\"");
    return header;
}

const std::string& CsvHeaderLine(RowForm form) {
    // Each form is built once, and every form ends in CRLF.
    static const std::string cp932 = std::string(CsvHeader().bytes()) + "\r\n";
    static const std::string utf8 = "\xEF\xBB\xBF" + ToUtf8(CsvHeader()) + "\r\n";
    static const std::string plain = ToUtf8(CsvHeader()) + "\r\n";
    switch (form) {
    case RowForm::Utf8:
        return utf8;
    case RowForm::Plain:
        return plain;
    case RowForm::Cp932:
        break;
    }
    // RowForm::Cp932, and any value outside the listed cases, gets the CP932 line.
    return cp932;
}

Result<void> WriteCsvHeader(CsvFileStream& out, RowForm form) {
    return out.write(CsvHeaderLine(form));
}

PageText DecodeEntities(const PageText& value) {
    // Matched as CP932 bytes, the form in which the page text's bytes are held.
    static const Cp932 ideographicSpace = ToCp932("　");
    PageText text = ReplaceAllNoCase(value, ideographicSpace, " ");
    text = ReplaceAllNoCase(text, "&amp;", "&");
    text = ReplaceAllNoCase(text, "&nbsp;", " ");
    text = ReplaceAllNoCase(text, "&#39;", "'");
    text = ReplaceAllNoCase(text, "&lt;", "<");
    return ReplaceAllNoCase(text, "&gt;", ">");
}

namespace {

bool SpreadsheetFormula(std::string_view value) {
    if (value.empty()) {
        return false;
    }
    // '=' and '@' start a formula, and a leading tab or CR is flagged too.
    switch (value.front()) {
    case '=':
    case '@':
    case '\t':
    case '\r':
        return true;
    case '+':
    case '-':
        // A lone "-" is a common placeholder, not a formula.
        return value.size() > 1;
    default:
        return false;
    }
}

} // namespace

std::string FormatShopRow(const ShopRecord& record, RowForm form) {
    std::string line;
    // One quoted field per value, in record order, each followed by a comma, the last one
    // included, and then CRLF.
    for (const PageText& value : record) {
        line += '"';
        const PageText finished = DecodeEntities(value);
        // For example, "-5" becomes "'-5", while "-" stays as it is. The plain form writes values
        // unguarded.
        if (form != RowForm::Plain && SpreadsheetFormula(finished.bytes())) {
            // A site's text must not run as a formula when the user opens the file.
            line += '\'';
        }
        // Doubled so that every CSV reader keeps the 46 fields.
        const PageText quoted = ReplaceAll(finished, "\"", "\"\"");
        // CP932 keeps the page's bytes, and the other forms convert them to UTF-8.
        if (form == RowForm::Cp932) {
            line += quoted.bytes();
        } else {
            line += quoted.Utf8();
        }
        line += "\",";
    }
    line += "\r\n";
    return line;
}

} // namespace zbg
