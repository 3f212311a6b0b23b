// The journal's writer: the journal made or reopened, each record appended, and the merge of the rows
// kept aside.

#include "harvest/journal.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "common/messages.h"
#include "common/paths.h"
#include "common/posix_io.h"
#include "harvest/journal_format.h"

namespace zbg {

using namespace journal_detail;

namespace {

// The journal could not be made at path.
Failure NotCreated(const std::string& path) {
    return Failure(ErrorKind::LocalFile, std::string(messages::kJournalNotCreated) + path);
}

// A record could not be written, or does not fit the run: the user hears of the run's write failure.
Failure WriteFailed() {
    return Failure(ErrorKind::LocalFile, std::string(messages::kOutputNotWritten));
}

// The folder entry of a new or renamed file reaches the disk too.
bool SyncFolderOf(const std::string& path) {
    const UniqueFd folder(::open(FolderOfPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.Get() >= 0 && ::fsync(folder.Get()) == 0;
}

JournalRecord RowRecord(Kind kind, int search, int entry, std::string_view row, std::string_view shopId) {
    JournalRecord r;
    r.kind = kind;
    r.search = search;
    r.entry = entry;
    r.length = row.size();
    r.crc = Crc32c(row);
    if (kind == Kind::Aside) {
        r.row = row;
    }
    r.shopId = shopId;
    return r;
}

JournalRecord WorkbookRecord(Kind kind, const WorkbookFile& file) {
    JournalRecord r;
    r.kind = kind;
    r.length = file.length;
    r.crc = file.crc;
    return r;
}

JournalRecord PlaceRecord(Kind kind, int search, int entry = 0) {
    JournalRecord r;
    r.kind = kind;
    r.search = search;
    r.entry = entry;
    return r;
}

} // namespace

bool RemoveJournal(const std::string& outputPath) {
    return ::unlink(JournalPath(outputPath).c_str()) == 0 || errno == ENOENT;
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

Result<void> JournalWriter::Create(const std::string& outputPath, const CrawlCriteria& criteria,
                                   const std::string& baseUrl, std::int64_t startTime) {
    Close();
    const std::string path = JournalPath(outputPath);
    // Never through a link, never over anything already there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0) {
        return NotCreated(path);
    }
    state_ = ResumeState{};
    state_.criteria = criteria;
    state_.criteria.outputPath = outputPath;
    state_.baseUrl = baseUrl;
    state_.startTime = startTime;
    outputPath_ = outputPath;
    rowsPath_ = RowsFilePath(outputPath, criteria.outputKind);
    mergeOnRecord_ = false;

    auto flag = [](bool value) { return value ? "1" : "0"; };
    std::vector<std::string> head;
    head.push_back(std::string(kMagic) + "\t" + std::to_string(kJournalVersion));
    head.push_back("shape\t" + std::string(kShape));
    head.push_back("site\t" + EncodeBytes(baseUrl));
    head.push_back("area-box\t" + std::to_string(criteria.areaBoxIndex));
    head.push_back("prefecture\t" + EncodeText(criteria.prefectureName));
    for (const AreaEntry& area : criteria.checkedAreas) {
        head.push_back("area\t" + std::to_string(area.index) + "\t" + EncodeText(area.caption));
    }
    head.push_back(std::string("all-areas\t") + flag(criteria.allAreas));
    head.push_back(std::string("all-genres\t") + flag(criteria.allGenres));
    head.push_back(std::string("skip-duplicates\t") + flag(criteria.skipDuplicates));
    head.push_back("keyword\t" + EncodeText(criteria.keyword));
    head.push_back("genre-selection\t" + EncodeBytes(GenreSelectionText(criteria.genreSelection)));
    for (const GenreNode& node : criteria.nodes) {
        head.push_back("node\t" + EncodeBytes(node.dishId) + "\t" + EncodeText(node.caption));
    }
    head.push_back("kind\t" + std::string(KindName(criteria.outputKind)));
    head.push_back("start-time\t" + std::to_string(startTime));
    std::vector<int> areas;
    std::vector<int> genres;
    BuildSearchLists(criteria, areas, genres);
    state_.searchCount = static_cast<int>(areas.size() * genres.size());
    head.push_back("searches\t" + std::to_string(state_.searchCount));
    std::size_t index = 0;
    for (const int area : areas) {
        for (const int genre : genres) {
            head.push_back("plan\t" + std::to_string(index++) + "\t" + std::to_string(area) + "\t" +
                           std::to_string(genre));
        }
    }
    head.push_back("begin");

    std::string text;
    for (const std::string& line : head) {
        state_.chain = Crc32c(line, state_.chain);
        text += line + "\t" + Hex8(state_.chain) + "\n";
    }
    fd_ = fd;
    if (!WriteAll(fd_, text) || ::fdatasync(fd_) != 0 || !SyncFolderOf(path)) {
        // Made by this call, so removed by it.
        Close();
        ::unlink(path.c_str());
        return NotCreated(path);
    }
    state_.journalLength = text.size();
    return Ok();
}

Result<void> JournalWriter::Reopen(const std::string& outputPath, ResumeState state) {
    Close();
    const std::string path = JournalPath(outputPath);
    struct stat info {};
    UniqueFd file = OpenPlainFile(path, O_RDWR | O_APPEND, info);
    if (!file.Valid()) {
        return WriteFailed();
    }
    fd_ = file.Release();
    // The journal must still be the one the state was read from, up to its last whole record.
    std::string bytes;
    if (static_cast<std::uint64_t>(info.st_size) < state.journalLength || state.journalLength == 0 ||
        !ReadAt(fd_, 0, state.journalLength, bytes) || bytes.back() != '\n') {
        Close();
        return WriteFailed();
    }
    std::uint32_t chain = 0;
    std::string_view lastRecord;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find('\n', start);
        const std::string_view line(bytes.data() + start, end - start);
        const std::size_t tab = line.rfind('\t');
        std::uint32_t vouched = 0;
        if (tab == std::string_view::npos || !ParseHex8(line.substr(tab + 1), vouched) ||
            Crc32c(line.substr(0, tab), chain) != vouched) {
            Close();
            return WriteFailed();
        }
        chain = vouched;
        lastRecord = line.substr(0, tab);
        start = end + 1;
    }
    if (chain != state.chain) {
        Close();
        return WriteFailed();
    }
    // A merge journaled last with the output still the file before it: the merge is done again
    // under that record, and nothing else may be journaled before.
    mergeOnRecord_ = false;
    JournalRecord last;
    const std::vector<std::string_view> fields = Fields(lastRecord);
    if (state.mergePending && fields[0] == "merge" && ParseRecord(fields, last)) {
        mergeOnRecord_ = true;
        mergeLength_ = last.length;
        mergeCrc_ = last.crc;
    }
    // A record cut by a kill goes, so the next one starts on a line of its own.
    if (::ftruncate(fd_, static_cast<off_t>(state.journalLength)) != 0) {
        Close();
        return WriteFailed();
    }
    outputPath_ = outputPath;
    state_ = std::move(state);
    state_.criteria.outputPath = outputPath;
    rowsPath_ = RowsFilePath(outputPath, state_.criteria.outputKind);
    return Ok();
}

Result<void> JournalWriter::Started(std::string_view header) {
    JournalRecord r;
    r.kind = Kind::Start;
    r.length = header.size();
    r.crc = Crc32c(header);
    return Put(std::move(r));
}

Result<void> JournalWriter::SearchBegun(int search, std::string_view path) {
    JournalRecord r = PlaceRecord(Kind::Search, search);
    r.path = path;
    return Put(std::move(r));
}

Result<void> JournalWriter::RowWritten(int search, int entry, std::string_view row, std::string_view shopId) {
    return Put(RowRecord(Kind::Row, search, entry, row, shopId));
}

Result<void> JournalWriter::RowAside(int search, int entry, std::string_view row, std::string_view shopId) {
    return Put(RowRecord(Kind::Aside, search, entry, row, shopId));
}

Result<void> JournalWriter::Missed(const MissedPage& page) {
    JournalRecord r = PlaceRecord(Kind::Miss, page.search, page.entry);
    r.piece = page.piece;
    r.intro = page.intro;
    r.shopId = page.shopId;
    return Put(std::move(r));
}

Result<void> JournalWriter::Found(int search, int entry) {
    return Put(PlaceRecord(Kind::Found, search, entry));
}

Result<void> JournalWriter::SearchDone(int search) {
    return Put(PlaceRecord(Kind::Done, search));
}

// Checked against the run so far, journaled, then applied: State() never tells what the journal lacks.
Result<void> JournalWriter::Put(JournalRecord record) {
    if (!Check(state_, record) || !Append(FormatRecord(record))) {
        return WriteFailed();
    }
    Commit(state_, std::move(record));
    return Ok();
}

bool JournalWriter::Append(std::string record) {
    if (fd_ < 0 || mergeOnRecord_) {
        return false;
    }
    const std::uint32_t chain = Crc32c(record, state_.chain);
    record += '\t';
    record += Hex8(chain);
    record += '\n';
    // After a failed write the journal's end is unknown: nothing more goes into it.
    if (!WriteAll(fd_, record) || ::fdatasync(fd_) != 0) {
        Close();
        return false;
    }
    state_.chain = chain;
    state_.journalLength += record.size();
    return true;
}

Result<void> JournalWriter::WorkbookWritten(const WorkbookFile& file) {
    return Put(WorkbookRecord(Kind::Workbook, file));
}

Result<void> JournalWriter::WorkbookPlaced(const WorkbookFile& file) {
    return Put(WorkbookRecord(Kind::Placed, file));
}

bool JournalWriter::RowsFileSound() const {
    if (fd_ < 0 || mergeOnRecord_ || !state_.started || state_.mergePending) {
        return false;
    }
    struct stat info {};
    const UniqueFd rows(OpenPlainFile(rowsPath_, O_RDONLY, info));
    // A row cut short by a failed write lies beyond what the journal vouches for.
    return rows.Valid() && static_cast<std::uint64_t>(info.st_size) == state_.csvLength &&
           FileMatches(rows.Get(), state_.csvLength, state_) == Match::Yes;
}

Result<void> JournalWriter::MergeRowsAside(RunProbe* probe) {
    const std::string temp = MergeTempPath(outputPath_);
    if (!state_.mergePending) {
        return Ok();
    }
    if (fd_ < 0) {
        return Failure(ErrorKind::LocalFile, "取得の記録に書き込めませんでした: " + JournalPath(outputPath_));
    }
    auto at = [&](RunPoint point) { Probe(probe, point, state_.searchIndex); };
    const auto changed = [] { return Failure(ErrorKind::JournalRefused, std::string(messages::kOutputChanged)); };
    const std::string notWritten = "出力ファイルを書き換えられませんでした: " + outputPath_;

    // A merged file a kill left behind goes; anything else there is not ours to remove.
    struct stat found {};
    if (::lstat(temp.c_str(), &found) == 0) {
        if (!S_ISREG(found.st_mode) || ::unlink(temp.c_str()) != 0) {
            return Failure(ErrorKind::LocalFile,
                           "出力ファイルを書き換えるための一時ファイルを作成できませんでした: " + temp);
        }
    } else if (errno != ENOENT) {
        return Failure(ErrorKind::LocalFile,
                       "出力ファイルを書き換えるための一時ファイルを作成できませんでした: " + temp);
    }
    struct stat info {};
    const UniqueFd output(OpenPlainFile(rowsPath_, O_RDONLY, info));
    if (output.Get() < 0) {
        return errno == ENOENT ? changed() : Failure(ErrorKind::LocalFile, notWritten);
    }
    UniqueFd merged(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (merged.Get() < 0) {
        return Failure(ErrorKind::LocalFile,
                       "出力ファイルを書き換えるための一時ファイルを作成できませんでした: " + temp);
    }
    auto fail = [&](Failure failure) {
        merged.Reset();
        ::unlink(temp.c_str());
        return failure;
    };
    // The merged file keeps the output's permissions.
    ::fchmod(merged.Get(), info.st_mode & 07777);

    std::uint64_t length = 0;
    std::uint32_t crc = 0;
    const Match copied =
        WriteMerged(output.Get(), static_cast<std::uint64_t>(info.st_size), state_, merged.Get(), length, crc);
    if (copied == Match::No) {
        return fail(changed());
    }
    if (copied != Match::Yes) {
        return fail(Failure(ErrorKind::LocalFile, notWritten));
    }
    at(RunPoint::MergeTempWritten);
    if (::fsync(merged.Get()) != 0) {
        return fail(Failure(ErrorKind::LocalFile, notWritten));
    }
    merged.Reset();
    at(RunPoint::MergeTempSynced);

    if (mergeOnRecord_) {
        // Done again under the record already journaled: it must give the file that record names.
        if (length != mergeLength_ || crc != mergeCrc_) {
            return fail(changed());
        }
    } else {
        JournalRecord r;
        r.kind = Kind::Merge;
        r.length = length;
        r.crc = crc;
        if (!Check(state_, r)) {
            return fail(Failure(ErrorKind::LocalFile, notWritten));
        }
        if (!Append(FormatRecord(r))) {
            // Whether the record reached the journal is unknown; the next resume tells by the file.
            return fail(Failure(ErrorKind::LocalFile, "取得の記録に書き込めませんでした: " + JournalPath(outputPath_)));
        }
        mergeOnRecord_ = true;
        mergeLength_ = length;
        mergeCrc_ = crc;
    }
    at(RunPoint::MergeJournaled);

    if (::rename(temp.c_str(), rowsPath_.c_str()) != 0) {
        // The journal holds the merge; the output is the file before it: the next resume redoes it,
        // and this run journals nothing more.
        ::unlink(temp.c_str());
        return Failure(ErrorKind::LocalFile, notWritten);
    }
    at(RunPoint::MergeRenamed);
    JournalRecord done;
    done.kind = Kind::Merge;
    done.length = length;
    Commit(state_, std::move(done));
    mergeOnRecord_ = false;
    if (!SyncFolderOf(rowsPath_)) {
        return Failure(ErrorKind::LocalFile, notWritten);
    }
    return Ok();
}

} // namespace zbg
