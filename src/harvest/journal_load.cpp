// LoadJournal: a journal read line by line, its criteria and records checked, and the output
// file checked against it.

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>

#include "common/messages.h"
#include "harvest/journal_format.h"

namespace zbg {

using namespace journal_detail;

namespace {

// Reading one journal: the criteria part up to "begin", then the progress records.
class JournalReader {
public:
    // outputPath_ and problem_ are references, so the reader must not outlive the caller's
    // strings. LoadJournal uses it as a temporary within one statement.
    JournalReader(const std::string& outputPath, std::string& problem)
        : outputPath_(outputPath), path_(JournalPath(outputPath)), problem_(problem) {}

    // Reads the file and drops any unfinished last line, then splits it into lines. It checks the
    // magic and version, verifies the chain, and checks the shape. It reads criteria lines up to
    // "begin" and checks that they are complete, then checks and commits each record, and finally
    // checks the output files.
    std::optional<ResumeState> Read() {
        std::string bytes;
        if (!ReadJournal(bytes)) {
            return std::nullopt;
        }
        // A record cut by a kill has no line end; what comes before it stands.
        const std::size_t whole = bytes.rfind('\n');
        // For "a\nb\nc" the last newline is at index 3, so journalLength is 4 and the partial "c"
        // is ignored.
        state_.journalLength = whole == std::string::npos ? 0 : whole + 1;
        std::vector<std::string_view> lines;
        const std::string_view text(bytes.data(), state_.journalLength);
        // The text is empty or ends in a newline, so find never returns npos here.
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        if (lines.empty()) {
            return Refuse("取得の記録ではありません: " + path_);
        }
        const std::vector<std::string_view> first = Fields(lines[0]);
        if (first.size() < 2 || first[0] != kMagic) {
            return Refuse("取得の記録ではありません: " + path_);
        }
        // The version must be one to nine ASCII digits before it is compared. A malformed version
        // is "not a journal"; a well-formed but different one, including "01", gets the version
        // message.
        if (first[1].empty() || first[1].size() > 9 ||
            !std::all_of(first[1].begin(), first[1].end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return Refuse("取得の記録ではありません: " + path_);
        }
        if (first[1] != std::to_string(kJournalVersion)) {
            return Refuse("取得の記録の版が違います (版 " + std::string(first[1]) + "): " + path_);
        }
        // Every line vouches for itself and for every line before it.
        std::vector<std::string_view> records;
        // Each line ends with a tab and eight hex digits: the Crc32c of the rest of the line,
        // seeded with the previous line's value. Changing any line breaks its own check and,
        // through the seed, every later one.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::size_t tab = lines[i].rfind('\t');
            std::uint32_t chain = 0;
            if (tab == std::string_view::npos || !ParseHex8(lines[i].substr(tab + 1), chain) ||
                Crc32c(lines[i].substr(0, tab), state_.chain) != chain) {
                return Damaged(i);
            }
            state_.chain = chain;
            records.push_back(lines[i].substr(0, tab));
        }
        // Once its chain value is removed, the header must hold exactly the magic and the version.
        if (Fields(records[0]).size() != 2) {
            return Damaged(0);
        }
        if (records.size() < 2 || Fields(records[1]).size() != 2 || Fields(records[1])[0] != "shape" ||
            Fields(records[1])[1] != kShape) {
            return Refuse("取得の記録の条件の形式が違います: " + path_);
        }
        std::size_t i = 2;
        // Criteria lines run until the literal "begin"; each goes through ReadCriteriaLine.
        for (; i < records.size() && records[i] != "begin"; ++i) {
            if (!ReadCriteriaLine(Fields(records[i]))) {
                return Damaged(i);
            }
        }
        // A journal with no "begin" line is reported as cut off rather than damaged.
        if (i == records.size()) {
            return Refuse("取得の記録が途中で切れています: " + path_);
        }
        if (!CriteriaComplete()) {
            // The damage is reported at the "begin" line, where the criteria were found
            // incomplete.
            return Damaged(i);
        }
        for (++i; i < records.size(); ++i) {
            JournalRecord record;
            // Check runs against the state built so far, so a record is committed only when it
            // fits the run up to that point.
            if (!ParseRecord(Fields(records[i]), record) || !Check(state_, record)) {
                return Damaged(i);
            }
            // Every record resets the flag, so it stays true only when the very last record is a
            // merge.
            lastIsMerge_ = record.kind == Kind::Merge;
            if (lastIsMerge_) {
                // The copy is taken before the merge is committed, so CheckOutput can fall back to
                // it.
                beforeMerge_ = state_;
                mergeLength_ = record.length;
                mergeCrc_ = record.crc;
            }
            Commit(state_, std::move(record));
        }
        // The output path comes from the caller, never from the journal.
        state_.criteria.outputPath = outputPath_;
        // The output files are looked at only once the state says the run has started.
        if (state_.started && !CheckOutput()) {
            return std::nullopt;
        }
        return std::move(state_);
    }

private:
    // Stores the message and returns nullopt. Callers that return bool call it only for the stored
    // message.
    std::optional<ResumeState> Refuse(std::string message) {
        problem_ = std::move(message);
        return std::nullopt;
    }
    std::optional<ResumeState> Damaged(std::size_t line) {
        // Lines and records correspond one to one, so line + 1 is the 1-based line of the file.
        return Refuse("取得の記録が壊れています (" + std::to_string(line + 1) + "行目): " + path_);
    }

    bool ReadJournal(std::string& bytes) {
        struct stat info {};
        const UniqueFd file(OpenPlainFile(path_, O_RDONLY, info));
        if (file.Get() < 0) {
            Refuse(errno == ENOENT ? "続きから再開できる取得の記録がありません: " + path_
                                   : "取得の記録を読めません: " + path_);
            return false;
        }
        // The size limit is checked before reading, so an oversized file is never loaded. ReadAt
        // needs exactly st_size bytes, so a file that shrinks after stat fails.
        if (static_cast<std::uint64_t>(info.st_size) > kMaxJournal ||
            !ReadAt(file.Get(), 0, static_cast<std::uint64_t>(info.st_size), bytes)) {
            Refuse("取得の記録を読めません: " + path_);
            return false;
        }
        return true;
    }

    // Opens a file the journal vouches for; a refusal that says why when it cannot be.
    UniqueFd OpenChecked(const std::string& path, struct stat& info) {
        UniqueFd file(OpenPlainFile(path, O_RDONLY, info));
        if (file.Get() < 0) {
            // errno is tested right after the failed open. ENOENT means the output changed; EINVAL
            // (not a plain file) or ELOOP (a link) means it is not a file. The invalid descriptor
            // is still returned, and callers test it.
            Refuse(errno == ENOENT                     ? std::string(messages::kOutputChanged)
                   : errno == EINVAL || errno == ELOOP ? std::string(messages::kOutputNotAFile) + path
                                                       : "出力ファイルを読めません: " + path);
        }
        return file;
    }

    // The rows file still holds what the journal vouches for; or, when the last record is a merge
    // whose file never replaced it, what it held before that merge.
    bool CheckOutput() {
        const std::string rowsPath = RowsFilePath(outputPath_, state_.criteria.outputKind);
        struct stat info {};
        const UniqueFd file = OpenChecked(rowsPath, info);
        if (file.Get() < 0) {
            return false;
        }
        const auto size = static_cast<std::uint64_t>(info.st_size);
        // When the last record is a merge, the file must also have the merge's length and CRC over
        // its first bytes. Otherwise wholeLength is 0 and only the header and rows are checked.
        Match match = FileMatches(file.Get(), size, state_, lastIsMerge_ ? mergeLength_ : 0, mergeCrc_);
        // If the file fails the merged state but matches the state before the merge, the merge's
        // file never replaced it. The earlier state is used with mergePending set, keeping the
        // full journal length and chain so that later appends continue the chain. Unreadable never
        // takes this path.
        if (match == Match::No && lastIsMerge_ && FileMatches(file.Get(), size, beforeMerge_) == Match::Yes) {
            beforeMerge_.journalLength = state_.journalLength;
            beforeMerge_.chain = state_.chain;
            beforeMerge_.criteria.outputPath = outputPath_;
            state_ = std::move(beforeMerge_);
            state_.mergePending = true;
            match = Match::Yes;
        }
        // The workbook is checked only after the rows file has passed.
        return Matched(match, rowsPath) && CheckWorkbook();
    }

    // A workbook run's output is the workbook it last put in place, or one it wrote after that
    // whose rename the journal never heard of. Until a workbook is known to be in place the output
    // may still be the file that was there before the run, and is not looked at.
    bool CheckWorkbook() {
        if (!state_.workbookPlaced) {
            return true;
        }
        struct stat info {};
        const UniqueFd file = OpenChecked(outputPath_, info);
        if (file.Get() < 0) {
            return false;
        }
        return Matched(WorkbookMatches(file.Get(), static_cast<std::uint64_t>(info.st_size), state_), outputPath_);
    }

    bool Matched(Match match, const std::string& path) {
        if (match == Match::Unreadable) {
            Refuse("出力ファイルを読めません: " + path);
            return false;
        }
        if (match == Match::No) {
            Refuse(std::string(messages::kOutputChanged));
            return false;
        }
        return true;
    }

    bool ReadCriteriaLine(const std::vector<std::string_view>& f) {
        CrawlCriteria& c = state_.criteria;
        const std::string_view key = f[0];
        // Once runs only after the key and field count match, thanks to the short-circuit. A
        // repeated single key fails Once, falls through every later test and returns false.
        if (key == "site" && f.size() == 2 && Once(key)) {
            // The site must decode and must not be empty.
            return DecodeBytes(f[1], state_.baseUrl) && !state_.baseUrl.empty();
        }
        if (key == "area-box" && f.size() == 2 && Once(key)) {
            return ParseNumber(f[1], c.areaBoxIndex) && c.areaBoxIndex >= 0 && c.areaBoxIndex <= kMaxIndex;
        }
        if (key == "prefecture" && f.size() == 2 && Once(key)) {
            return DecodeText(f[1], c.prefectureName);
        }
        // Area and node lines may repeat, so they skip Once and append in order.
        if (key == "area" && f.size() == 3) {
            AreaEntry area;
            if (!ParseNumber(f[1], area.index) || area.index < 0 || area.index > kMaxIndex ||
                !DecodeText(f[2], area.caption)) {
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
            return DecodeText(f[1], c.keyword);
        }
        if (key == "genre-selection" && f.size() == 2 && Once(key)) {
            std::string selection;
            return DecodeBytes(f[1], selection) && ParseGenreSelection(selection, c.genreSelection);
        }
        if (key == "node" && f.size() == 3) {
            GenreNode node;
            if (!DecodeBytes(f[1], node.dishId) || !DecodeText(f[2], node.caption)) {
                return false;
            }
            c.nodes.push_back(std::move(node));
            return true;
        }
        if (key == "kind" && f.size() == 2 && Once(key)) {
            const std::optional<OutputKind> kind = KindFromName(f[1]);
            // An unknown kind name fails the line; outputKind only gets a placeholder meanwhile.
            c.outputKind = kind.value_or(OutputKind::Sjis);
            return kind.has_value();
        }
        if (key == "start-time" && f.size() == 2 && Once(key)) {
            return ParseNumber(f[1], state_.startTime) && state_.startTime >= 0;
        }
        if (key == "searches" && f.size() == 2 && Once(key)) {
            return ParseNumber(f[1], state_.searchCount) && state_.searchCount >= 0;
        }
        if (key == "plan" && f.size() == 4) {
            int index = 0;
            // Plan lines must be numbered 0, 1, 2 and so on with no gap. The area and genre are
            // kept as text, so CriteriaComplete's string comparison refuses spellings such as
            // "07".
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
        // Every occurrence is recorded, so a second one makes the count 2 and fails.
        // CriteriaComplete reads the same list.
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

    // Every single field is there, every genre is a journaled node, and the searches are those the
    // criteria give.
    bool CriteriaComplete() const {
        for (const std::string_view key :
             {"site", "area-box", "prefecture", "all-areas", "all-genres", "skip-duplicates", "keyword",
              "genre-selection", "kind", "start-time", "searches"}) {
            // Each single key must appear exactly once; area, node and plan lines may repeat or be
            // absent.
            if (Count(key) != 1) {
                return false;
            }
        }
        const CrawlCriteria& c = state_.criteria;
        for (const int node : c.genreSelection) {
            // Every selected genre must be an index into the journaled nodes.
            if (node < 0 || static_cast<std::size_t>(node) >= c.nodes.size()) {
                return false;
            }
        }
        std::vector<int> areas;
        std::vector<int> genres;
        BuildSearchLists(c, areas, genres);
        // Counted before the list is built, so that no journal makes it huge.
        if (static_cast<std::size_t>(state_.searchCount) != plan_.size() ||
            (!areas.empty() && genres.size() > plan_.size() / areas.size()) ||
            areas.size() * genres.size() != plan_.size()) {
            return false;
        }
        std::size_t index = 0;
        for (const int area : areas) {
            for (const int genre : genres) {
                if (plan_[index++] != std::to_string(area) + "\t" + std::to_string(genre)) {
                    return false;
                }
            }
        }
        return true;
    }

    const std::string& outputPath_;
    const std::string path_;
    std::string& problem_;
    ResumeState state_;
    // The key of each single criteria field seen, one entry per occurrence.
    std::vector<std::string> seen_;
    // The plan lines in order, each as "area<tab>genre" text.
    std::vector<std::string> plan_;
    // The last record is a merge: the state before it, and the file it vouches for.
    bool lastIsMerge_ = false;
    ResumeState beforeMerge_;
    std::uint64_t mergeLength_ = 0;
    std::uint32_t mergeCrc_ = 0;
};

} // namespace

Result<ResumeState> LoadJournal(const std::string& outputPath) {
    std::string problem;
    // The reader is a temporary, and on failure its message names why the journal was refused.
    std::optional<ResumeState> state = JournalReader(outputPath, problem).Read();
    if (!state) {
        return Failure(ErrorKind::JournalRefused, std::move(problem));
    }
    return std::move(*state);
}

} // namespace zbg
