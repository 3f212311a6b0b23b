/*
 * Reads back the working file written in RowForm::Plain. Open requires a plain file that begins
 * with exactly the Plain header line. Next then parses one row at a time: kShopColumnCount quoted
 * values, each followed by a comma, and the row ended by CR LF. Get and Peek serve bytes from a 64
 * KiB buffer that Fill refills, and failed_ records an open or read error so that End and Refused
 * can be told apart.
 */
#include "harvest/plain_rows.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/cp932.h"

namespace zbg {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

const std::string& HeaderLine() {
    static const std::string line = CsvHeaderLine(RowForm::Plain);
    return line;
}

} // namespace

const PlainRow& PlainHeaderNames() {
    static const PlainRow names = [] {
        // The header's names hold no double quote: the line is "a","b",...,"z" and CR LF.
        const std::string header = ToUtf8(CsvHeader());
        PlainRow split;
        std::size_t column = 0;
        // start 1 skips the opening quote, and close + 3 skips the closing quote, the comma and
        // the next quote. In "a","b", the first value ends at 2 and the next starts at 5.
        std::size_t start = 1;
        while (column < kShopColumnCount) {
            const std::size_t close = header.find('"', start);
            split[column++] = header.substr(start, close - start);
            start = close + 3;
        }
        return split;
    }();
    return names;
}

bool PlainRowReader::Open(const std::string& path) {
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    buffer_.resize(kBufferSize);
    at_ = 0;
    end_ = 0;
    struct stat info {};
    // A FIFO or a device is not a working file: refused before any read waits on it.
    failed_ = !fd_.Valid() || ::fstat(fd_.Get(), &info) != 0 || !S_ISREG(info.st_mode);
    // A file shorter than the header fails here, because Get returns -1.
    for (const char expected : HeaderLine()) {
        if (Get() != static_cast<unsigned char>(expected)) {
            return false;
        }
    }
    return !failed_;
}

PlainRowReader::Read PlainRowReader::Next(PlainRow& row) {
    // End only at a row boundary with no error; a read error there is Refused.
    if (Peek() < 0) {
        return failed_ ? Read::Refused : Read::End;
    }
    for (std::string& value : row) {
        value.clear();
        if (Get() != '"') {
            return Read::Refused;
        }
        for (;;) {
            const int c = Get();
            if (c < 0) {
                return Read::Refused;
            }
            if (c == '"') {
                // A doubled quote is one quote in the value; a single quote closes it.
                if (Peek() != '"') {
                    break;
                }
                Get();
            }
            value += static_cast<char>(c);
        }
        if (Get() != ',') {
            return Read::Refused;
        }
    }
    return Get() == '\r' && Get() == '\n' ? Read::Row : Read::Refused;
}

int PlainRowReader::Get() {
    const int c = Peek();
    if (c >= 0) {
        ++at_;
    }
    return c;
}

int PlainRowReader::Peek() {
    if (at_ == end_ && !Fill()) {
        return -1;
    }
    // Cast to unsigned char so that bytes above 0x7F stay positive and are not taken for the end.
    return static_cast<unsigned char>(buffer_[at_]);
}

bool PlainRowReader::Fill() {
    if (failed_) {
        return false;
    }
    for (;;) {
        // Retries on EINTR; zero means end of file.
        const ssize_t got = ::read(fd_.Get(), buffer_.data(), buffer_.size());
        if (got > 0) {
            at_ = 0;
            end_ = static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) {
            return false;
        }
        if (errno != EINTR) {
            failed_ = true;
            return false;
        }
    }
}

} // namespace zbg
