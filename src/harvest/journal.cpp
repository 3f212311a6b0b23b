#include "harvest/journal.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/paths.h"
#include "common/text.h"

namespace zbg {

namespace {

constexpr std::string_view kMagic = "zbgrun";
// The criteria fields in the order they are written; a journal naming others is refused.
constexpr std::string_view kShape =
    "site area-box prefecture area all-areas all-genres skip-duplicates keyword genre-selection node";

constexpr char kHex[] = "0123456789abcdef";

// A text value: "t:" and its UTF-8 with \\, \t, \n, \r and other control bytes escaped, or "x:" and
// the CP932 bytes in hex when they would not come back unchanged from UTF-8.
std::string EncodeValue(std::string_view cp932) {
    const std::string utf8 = Cp932ToUtf8(cp932);
    if (Utf8ToCp932(utf8) != cp932) {
        std::string hex = "x:";
        for (const char c : cp932) {
            const auto byte = static_cast<unsigned char>(c);
            hex += kHex[byte >> 4];
            hex += kHex[byte & 0x0F];
        }
        return hex;
    }
    std::string text = "t:";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            text += "\\x";
            text += kHex[byte >> 4];
            text += kHex[byte & 0x0F];
        } else {
            text += c;
        }
    }
    return text;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool HexByte(std::string_view text, std::size_t at, char& byte) {
    if (at + 1 >= text.size()) {
        return false;
    }
    const int high = HexDigit(text[at]);
    const int low = HexDigit(text[at + 1]);
    if (high < 0 || low < 0) {
        return false;
    }
    byte = static_cast<char>((high << 4) | low);
    return true;
}

bool DecodeValue(std::string_view field, std::string& cp932) {
    cp932.clear();
    if (field.starts_with("x:")) {
        const std::string_view hex = field.substr(2);
        if (hex.size() % 2 != 0) {
            return false;
        }
        for (std::size_t i = 0; i < hex.size(); i += 2) {
            char byte = 0;
            if (!HexByte(hex, i, byte)) {
                return false;
            }
            cp932 += byte;
        }
        return true;
    }
    if (!field.starts_with("t:")) {
        return false;
    }
    std::string utf8;
    const std::string_view text = field.substr(2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            utf8 += text[i];
            continue;
        }
        if (++i >= text.size()) {
            return false;
        }
        switch (text[i]) {
        case '\\':
            utf8 += '\\';
            break;
        case 't':
            utf8 += '\t';
            break;
        case 'n':
            utf8 += '\n';
            break;
        case 'r':
            utf8 += '\r';
            break;
        case 'x': {
            char byte = 0;
            if (!HexByte(text, i + 1, byte)) {
                return false;
            }
            utf8 += byte;
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    cp932 = Utf8ToCp932(utf8);
    return true;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

template <typename Number>
bool ParseNumber(std::string_view text, Number& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end;
}

bool ParseFlag(std::string_view text, bool& value) {
    if (text != "0" && text != "1") {
        return false;
    }
    value = text == "1";
    return true;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The folder entry of a new file reaches the disk too.
void SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Reading one journal: the criteria part up to "begin", then the progress records.
class JournalReader {
public:
    JournalReader(const std::string& outputPath, std::string& problem)
        : outputPath_(outputPath), path_(JournalPath(outputPath)), problem_(problem) {}

    std::optional<ResumeState> Read() {
        std::string bytes;
        switch (ReadRegularFile(path_, bytes)) {
        case FileRead::Done:
            break;
        case FileRead::Missing:
            return Refuse("続きから再開できる取得の記録がありません: " + path_);
        case FileRead::NotAFile:
        case FileRead::Unreadable:
            return Refuse("取得の記録を読めません: " + path_);
        }
        // A record cut by a kill has no line end; what comes before it stands.
        const std::size_t whole = bytes.rfind('\n');
        state_.journalLength = whole == std::string::npos ? 0 : whole + 1;
        std::vector<std::string_view> lines;
        const std::string_view text(bytes.data(), state_.journalLength);
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (lines.empty() || Fields(lines[0]).size() != 2 || Fields(lines[0])[0] != kMagic) {
            return Refuse("取得の記録ではありません: " + path_);
        }
        if (Fields(lines[0])[1] != std::to_string(kJournalVersion)) {
            return Refuse("取得の記録の版が違います (版 " + std::string(Fields(lines[0])[1]) + "): " + path_);
        }
        if (lines.size() < 2 || Fields(lines[1]).size() != 2 || Fields(lines[1])[0] != "shape" ||
            Fields(lines[1])[1] != kShape) {
            return Refuse("取得の記録の条件の形式が違います: " + path_);
        }
        std::size_t i = 2;
        for (; i < lines.size() && lines[i] != "begin"; ++i) {
            if (!ReadCriteriaLine(Fields(lines[i]))) {
                return Damaged(i);
            }
        }
        if (i == lines.size()) {
            return Refuse("取得の記録が途中で切れています: " + path_);
        }
        if (!CriteriaComplete()) {
            return Damaged(i);
        }
        for (++i; i < lines.size(); ++i) {
            if (!ReadProgressLine(Fields(lines[i]))) {
                return Damaged(i);
            }
        }
        state_.criteria.outputPath = outputPath_;
        if (state_.csvLength > 0) {
            struct stat info {};
            if (::stat(outputPath_.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
                static_cast<std::uint64_t>(info.st_size) < state_.csvLength) {
                return Refuse("出力ファイルが取得の記録より短くなっています: " + outputPath_);
            }
        }
        return std::move(state_);
    }

private:
    std::optional<ResumeState> Refuse(std::string message) {
        problem_ = std::move(message);
        return std::nullopt;
    }
    std::optional<ResumeState> Damaged(std::size_t line) {
        return Refuse("取得の記録が壊れています (" + std::to_string(line + 1) + "行目): " + path_);
    }

    bool ReadCriteriaLine(const std::vector<std::string_view>& f) {
        CrawlCriteria& c = state_.criteria;
        const std::string_view key = f[0];
        if (key == "site" && f.size() == 2 && Once(key)) {
            return DecodeValue(f[1], state_.baseUrl) && !state_.baseUrl.empty();
        }
        if (key == "area-box" && f.size() == 2 && Once(key)) {
            return ParseNumber(f[1], c.areaBoxIndex) && c.areaBoxIndex >= 0;
        }
        if (key == "prefecture" && f.size() == 2 && Once(key)) {
            return DecodeValue(f[1], c.prefectureName);
        }
        if (key == "area" && f.size() == 3) {
            AreaEntry area;
            if (!ParseNumber(f[1], area.index) || !DecodeValue(f[2], area.caption)) {
                return false;
            }
            c.checkedAreas.push_back(std::move(area));
            return true;
        }
        if (key == "all-areas" && f.size() == 2 && Once(key)) {
            return ParseFlag(f[1], c.allAreas);
        }
        if (key == "all-genres" && f.size() == 2 && Once(key)) {
            return ParseFlag(f[1], c.allGenres);
        }
        if (key == "skip-duplicates" && f.size() == 2 && Once(key)) {
            return ParseFlag(f[1], c.skipDuplicates);
        }
        if (key == "keyword" && f.size() == 2 && Once(key)) {
            return DecodeValue(f[1], c.keyword);
        }
        if (key == "genre-selection" && f.size() == 2 && Once(key)) {
            std::string selection;
            return DecodeValue(f[1], selection) && ParseGenreSelection(selection, c.genreSelection);
        }
        if (key == "node" && f.size() == 3) {
            GenreNode node;
            if (!DecodeValue(f[1], node.dishId) || !DecodeValue(f[2], node.caption)) {
                return false;
            }
            c.nodes.push_back(std::move(node));
            return true;
        }
        if (key == "searches" && f.size() == 2 && Once(key)) {
            return ParseNumber(f[1], state_.searchCount) && state_.searchCount >= 0;
        }
        if (key == "plan" && f.size() == 4) {
            int index = 0;
            if (!ParseNumber(f[1], index) || index != static_cast<int>(plan_.size())) {
                return false;
            }
            plan_.emplace_back(std::string(f[2]) + "\t" + std::string(f[3]));
            return true;
        }
        return false;
    }

    // Single fields appear once.
    bool Once(std::string_view key) {
        seen_.emplace_back(key);
        return Count(key) == 1;
    }
    std::size_t Count(std::string_view key) const {
        std::size_t n = 0;
        for (const std::string& k : seen_) {
            n += k == key ? 1 : 0;
        }
        return n;
    }

    // Every single field is there, and the searches are those the criteria give.
    bool CriteriaComplete() const {
        for (const std::string_view key : {"site", "area-box", "prefecture", "all-areas", "all-genres",
                                           "skip-duplicates", "keyword", "genre-selection", "searches"}) {
            if (Count(key) != 1) {
                return false;
            }
        }
        std::vector<int> areas;
        std::vector<int> genres;
        BuildSearchLists(state_.criteria, areas, genres);
        std::vector<std::string> expected;
        for (const int area : areas) {
            for (const int genre : genres) {
                expected.push_back(std::to_string(area) + "\t" + std::to_string(genre));
            }
        }
        return expected == plan_ && static_cast<int>(plan_.size()) == state_.searchCount;
    }

    bool ReadProgressLine(const std::vector<std::string_view>& f) {
        const std::string_view key = f[0];
        std::uint64_t length = 0;
        int search = 0;
        if (key == "start" && f.size() == 2 && !started_) {
            started_ = true;
            return ParseNumber(f[1], state_.csvLength);
        }
        if (!started_) {
            return false;
        }
        if (key == "search" && f.size() == 3) {
            std::string path;
            if (!ParseNumber(f[1], search) || search != state_.searchIndex || search >= state_.searchCount ||
                !DecodeValue(f[2], path)) {
                return false;
            }
            // A resumed run names the search in hand again only when it had not begun.
            if (!state_.searchPath.empty() && state_.searchPath != path) {
                return false;
            }
            state_.searchPath = std::move(path);
            return true;
        }
        if (key == "row" && f.size() == 5) {
            int entries = 0;
            std::string shopId;
            if (!ParseNumber(f[1], length) || !ParseNumber(f[2], search) || !ParseNumber(f[3], entries) ||
                !DecodeValue(f[4], shopId) || search != state_.searchIndex || search >= state_.searchCount ||
                length <= state_.csvLength || entries <= state_.entriesDone) {
                return false;
            }
            state_.csvLength = length;
            state_.entriesDone = entries;
            ++state_.rows;
            if (!shopId.empty()) {
                state_.shopIds.push_back(std::move(shopId));
            }
            return true;
        }
        if (key == "done" && f.size() == 3) {
            if (!ParseNumber(f[1], search) || !ParseNumber(f[2], length) || search != state_.searchIndex ||
                search >= state_.searchCount || length != state_.csvLength) {
                return false;
            }
            state_.searchIndex = search + 1;
            state_.entriesDone = 0;
            state_.searchPath.clear();
            return true;
        }
        return false;
    }

    const std::string& outputPath_;
    const std::string path_;
    std::string& problem_;
    ResumeState state_;
    std::vector<std::string> seen_;
    std::vector<std::string> plan_;
    bool started_ = false;
};

} // namespace

std::string JournalPath(const std::string& outputPath) {
    return outputPath + ".zbgrun";
}

bool RemoveJournal(const std::string& outputPath) {
    return RemoveFile(JournalPath(outputPath));
}

void BuildSearchLists(const CrawlCriteria& criteria, std::vector<int>& areas, std::vector<int>& genres) {
    areas.clear();
    for (const AreaEntry& area : criteria.checkedAreas) {
        areas.push_back(area.index);
    }
    genres = criteria.allGenres ? std::vector<int>{-1} : criteria.genreSelection;
}

std::string GenreSelectionText(const std::vector<int>& selection) {
    std::string text;
    for (const int node : selection) {
        text += std::to_string(node) + ",";
    }
    return text;
}

bool ParseGenreSelection(std::string_view text, std::vector<int>& selection) {
    std::vector<std::string> pieces;
    SplitText(text, ",", pieces);
    selection.clear();
    for (const std::string& piece : pieces) {
        int node = 0;
        if (!ParseNumber(piece, node)) {
            return false;
        }
        selection.push_back(node);
    }
    return true;
}

std::optional<ResumeState> LoadJournal(const std::string& outputPath, std::string& problem) {
    problem.clear();
    return JournalReader(outputPath, problem).Read();
}

JournalWriter::~JournalWriter() {
    Close();
}

void JournalWriter::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool JournalWriter::Create(const std::string& outputPath, const CrawlCriteria& criteria, const std::string& baseUrl) {
    Close();
    const std::string path = JournalPath(outputPath);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        return false;
    }
    auto flag = [](bool value) { return value ? "1" : "0"; };
    std::string head = std::string(kMagic) + "\t" + std::to_string(kJournalVersion) + "\n";
    head += "shape\t" + std::string(kShape) + "\n";
    head += "site\t" + EncodeValue(baseUrl) + "\n";
    head += "area-box\t" + std::to_string(criteria.areaBoxIndex) + "\n";
    head += "prefecture\t" + EncodeValue(criteria.prefectureName) + "\n";
    for (const AreaEntry& area : criteria.checkedAreas) {
        head += "area\t" + std::to_string(area.index) + "\t" + EncodeValue(area.caption) + "\n";
    }
    head += std::string("all-areas\t") + flag(criteria.allAreas) + "\n";
    head += std::string("all-genres\t") + flag(criteria.allGenres) + "\n";
    head += std::string("skip-duplicates\t") + flag(criteria.skipDuplicates) + "\n";
    head += "keyword\t" + EncodeValue(criteria.keyword) + "\n";
    head += "genre-selection\t" + EncodeValue(GenreSelectionText(criteria.genreSelection)) + "\n";
    for (const GenreNode& node : criteria.nodes) {
        head += "node\t" + EncodeValue(node.dishId) + "\t" + EncodeValue(node.caption) + "\n";
    }
    std::vector<int> areas;
    std::vector<int> genres;
    BuildSearchLists(criteria, areas, genres);
    head += "searches\t" + std::to_string(areas.size() * genres.size()) + "\n";
    std::size_t index = 0;
    for (const int area : areas) {
        for (const int genre : genres) {
            head +=
                "plan\t" + std::to_string(index++) + "\t" + std::to_string(area) + "\t" + std::to_string(genre) + "\n";
        }
    }
    head += "begin";
    if (!AppendLine(head)) {
        return false;
    }
    SyncFolderOf(path);
    return true;
}

bool JournalWriter::Reopen(const std::string& outputPath, std::uint64_t journalLength) {
    Close();
    fd_ = ::open(JournalPath(outputPath).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    // A record cut by a kill goes, so the next one starts on a line of its own.
    if (::ftruncate(fd_, static_cast<off_t>(journalLength)) != 0) {
        Close();
        return false;
    }
    return true;
}

bool JournalWriter::Started(std::uint64_t csvLength) {
    return AppendLine("start\t" + std::to_string(csvLength));
}

bool JournalWriter::SearchBegun(int search, std::string_view path) {
    return AppendLine("search\t" + std::to_string(search) + "\t" + EncodeValue(path));
}

bool JournalWriter::RowWritten(std::uint64_t csvLength, int search, int entriesDone, std::string_view shopId) {
    return AppendLine("row\t" + std::to_string(csvLength) + "\t" + std::to_string(search) + "\t" +
                      std::to_string(entriesDone) + "\t" + EncodeValue(shopId));
}

bool JournalWriter::SearchDone(int search, std::uint64_t csvLength) {
    return AppendLine("done\t" + std::to_string(search) + "\t" + std::to_string(csvLength));
}

bool JournalWriter::AppendLine(const std::string& line) {
    if (fd_ < 0) {
        return false;
    }
    return WriteAll(fd_, line + "\n") && ::fdatasync(fd_) == 0;
}

} // namespace zbg
