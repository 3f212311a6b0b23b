#include "harvest/csv_output.h"

#include <fcntl.h>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>

#include "common/posix_io.h"
#include "common/text.h"

namespace zbg {

// Holds what was written since the last flush; a flush writes it all or cuts the file back.
class CsvFileStream::Buffer : public std::streambuf {
public:
    ~Buffer() override { Close(); }

    bool Open(const std::string& path) {
        Close();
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
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < at || ::ftruncate(fd, at) != 0 ||
            ::lseek(fd, at, SEEK_SET) != at) {
            fd_.Reset();
            return false;
        }
        whole_ = at;
        return true;
    }
    bool SyncToDisk() { return sync() == 0 && ::fdatasync(fd_.Get()) == 0; }
    std::uint64_t Length() const { return static_cast<std::uint64_t>(whole_); }
    bool IsOpen() const { return fd_.Valid(); }
    bool Close() {
        if (!fd_.Valid()) {
            return true;
        }
        const bool flushed = sync() == 0;
        fd_.Reset();
        pending_.clear();
        whole_ = 0;
        failed_ = false;
        return flushed;
    }

protected:
    int_type overflow(int_type c) override {
        if (!fd_.Valid() || failed_) {
            return traits_type::eof();
        }
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            pending_.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (!fd_.Valid() || failed_) {
            return 0;
        }
        pending_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int sync() override {
        if (!fd_.Valid() || failed_) {
            return -1;
        }
        if (!WriteAll(fd_.Get(), pending_)) {
            // Part of these bytes may have landed: back to the last whole flush. A device
            // that cannot be cut (nothing landed there anyway) is left as it is.
            failed_ = true;
            pending_.clear();
            [[maybe_unused]] const int cut = ::ftruncate(fd_.Get(), whole_);
            return -1;
        }
        whole_ += static_cast<off_t>(pending_.size());
        pending_.clear();
        return 0;
    }

private:
    UniqueFd fd_;
    std::string pending_;
    off_t whole_ = 0; // file size after the last flush that succeeded
    bool failed_ = false;
};

CsvFileStream::CsvFileStream() : std::ostream(nullptr), buffer_(std::make_unique<Buffer>()) {
    rdbuf(buffer_.get());
}

CsvFileStream::~CsvFileStream() = default;

void CsvFileStream::open(const std::string& path) {
    if (buffer_->Open(path)) {
        clear();
    } else {
        setstate(std::ios::failbit);
    }
}

void CsvFileStream::openAt(const std::string& path, std::uint64_t length) {
    if (buffer_->OpenAt(path, length)) {
        clear();
    } else {
        setstate(std::ios::failbit);
    }
}

void CsvFileStream::syncToDisk() {
    if (!buffer_->SyncToDisk()) {
        setstate(std::ios::failbit);
    }
}

std::uint64_t CsvFileStream::length() const {
    return buffer_->Length();
}

bool CsvFileStream::is_open() const {
    return buffer_->IsOpen();
}

void CsvFileStream::close() {
    if (!buffer_->Close()) {
        setstate(std::ios::failbit);
    }
}

const std::string& CsvHeader() {
    static const std::string header = Utf8ToCp932(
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

void WriteCsvHeader(std::ostream& out) {
    const std::string line = CsvHeader() + "\r\n";
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
}

std::string DecodeEntities(std::string_view value) {
    static const std::string ideographicSpace = Utf8ToCp932("　");
    std::string text = ReplaceAllNoCase(value, ideographicSpace, " ");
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

std::string FormatShopRow(const ShopRecord& record) {
    std::string line;
    for (const std::string& value : record) {
        line += '"';
        const std::string text = DecodeEntities(value);
        if (SpreadsheetFormula(text)) {
            // A site's text must not run as a formula when the user opens the file.
            line += '\'';
        }
        // Doubled so that every CSV reader keeps the 46 fields.
        line += ReplaceAll(text, "\"", "\"\"");
        line += "\",";
    }
    line += "\r\n";
    return line;
}

void WriteShopRow(std::ostream& out, const ShopRecord& record) {
    const std::string line = FormatShopRow(record);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
}

} // namespace zbg
