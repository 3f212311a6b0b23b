/*
 * Builds the run's xlsx workbook from its plain working file in two passes and puts it in place of
 * the output. MeasureRows reads the file once for column widths and the row count. WriteWorkbook
 * then makes a PrivateFolder beside the output, and WriteBook reads the file again and streams the
 * sheet into book.xlsx there. SyncBook checks the archive, copies the output's permissions,
 * measures the length and CRC-32C and syncs the file. The book is then renamed over the output and
 * the folder is synced. A second pass that finds more or fewer rows than the first refuses the
 * file.
 */
#include "harvest/workbook.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xlsxwriter.h>

#include "common/messages.h"
#include "common/paths.h"
#include "common/posix_io.h"
#include "harvest/cell_text.h"
#include "harvest/journal.h"
#include "harvest/plain_rows.h"
#include "harvest/workbook_check.h"

namespace zbg {

namespace {

// Column widths are clamped to this range; a measured width of 3 gives 8 and one of 200 gives 60.
constexpr std::size_t kMinWidth = 8;
constexpr std::size_t kMaxWidth = 60;
// Excel's last row: the header and this many rows at the most.
constexpr std::size_t kMaxRows = 1048575;

// The working-file refusal names the path, while NotWritten names none.
Failure NotOurs(const std::string& rowsPath) {
    return Failure(ErrorKind::LocalFile, std::string(messages::kWorkingFileRefused) + rowsPath);
}

Failure NotWritten() {
    return Failure(ErrorKind::LocalFile, std::string(messages::kOutputNotWritten));
}

// Everything after the last slash, or the whole path when it has none.
std::string NameOfPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A fresh folder only this process uses, beside the output: ".<output's name>.XXXXXX", the name
// cut (at a character start) so that the whole fits a file name. Removed with what the library
// left in it when the object goes.
class PrivateFolder {
public:
    bool Create(const std::string& outputPath) {
        std::string name = NameOfPath(outputPath);
        // NAME_MAX - 8 leaves room for the leading dot and the seven-byte .XXXXXX suffix.
        std::size_t keep = std::min<std::size_t>(name.size(), NAME_MAX - 8);
        // Steps back over UTF-8 continuation bytes (10xxxxxx), so the cut lands on a character's
        // first byte; a name that already fits is kept whole.
        while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) {
            --keep;
        }
        std::string pattern = FolderOfPath(outputPath) + "/." + name.substr(0, keep) + ".XXXXXX";
        // mkdtemp fills in the X's in place and creates the folder; on failure path_ stays empty
        // and the destructor does nothing.
        if (::mkdtemp(pattern.data()) == nullptr) {
            return false;
        }
        path_ = pattern;
        return true;
    }
    ~PrivateFolder() {
        if (path_.empty()) {
            return;
        }
        // Names are gathered first and unlinked only after closedir, so the folder is not changed
        // while it is being listed.
        if (DIR* folder = ::opendir(path_.c_str())) {
            std::vector<std::string> names;
            while (const dirent* entry = ::readdir(folder)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    names.push_back(name);
                }
            }
            ::closedir(folder);
            for (const std::string& name : names) {
                ::unlink((path_ + "/" + name).c_str());
            }
        }
        ::rmdir(path_.c_str());
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Frees a workbook that was never closed, so every early return from WriteBook releases it through
// the unique_ptr.
struct BookCloser {
    void operator()(lxw_workbook* book) const { lxw_workbook_free(book); }
};
using BookPtr = std::unique_ptr<lxw_workbook, BookCloser>;

// The first pass: each column's width, from the header and every value as its cell will hold it,
// and the number of rows. False when the file is not a working file.
bool MeasureRows(const std::string& rowsPath, std::array<std::size_t, kShopColumnCount>& widths, std::size_t& rows) {
    PlainRowReader reader;
    if (!reader.Open(rowsPath)) {
        return false;
    }
    // The header names give the starting widths, so a column whose values are all short is still
    // as wide as its header.
    CellText cell;
    for (std::size_t column = 0; column < kShopColumnCount; ++column) {
        FormCellText(PlainHeaderNames()[column], kWorkbookCellLimit, cell);
        widths[column] = cell.width;
    }
    PlainRow row;
    rows = 0;
    PlainRowReader::Read read;
    while ((read = reader.Next(row)) == PlainRowReader::Read::Row) {
        ++rows;
        for (std::size_t column = 0; column < kShopColumnCount; ++column) {
            FormCellText(row[column], kWorkbookCellLimit, cell);
            widths[column] = std::max(widths[column], cell.width);
        }
    }
    // Any result other than a clean end, such as a row that cannot be read, refuses the whole
    // file, even after rows were counted.
    return read == PlainRowReader::Read::End;
}

// The sheet's set-up before its first row: widths, the bold frozen header row and its filter.
bool SetUpSheet(lxw_workbook* book, lxw_worksheet* sheet, const std::array<std::size_t, kShopColumnCount>& widths,
                std::size_t rows) {
    lxw_format* bold = workbook_add_format(book);
    if (bold == nullptr) {
        return false;
    }
    format_set_bold(bold);
    constexpr auto kLastColumn = static_cast<lxw_col_t>(kShopColumnCount - 1);
    for (lxw_col_t column = 0; column <= kLastColumn; ++column) {
        // Example: measured widths of 3, 25 and 90 give columns of 8, 25 and 60.
        const double width = static_cast<double>(std::clamp(widths[column], kMinWidth, kMaxWidth));
        if (worksheet_set_column(sheet, column, column, width, nullptr) != LXW_NO_ERROR) {
            return false;
        }
    }
    // Freezes everything above row 1, so the header row stays in view.
    worksheet_freeze_panes(sheet, 1, 0);
    // The filter spans the header at row 0 down to the last data row, whose index equals the row
    // count.
    if (worksheet_autofilter(sheet, 0, 0, static_cast<lxw_row_t>(rows), kLastColumn) != LXW_NO_ERROR) {
        return false;
    }
    CellText cell;
    for (lxw_col_t column = 0; column <= kLastColumn; ++column) {
        FormCellText(PlainHeaderNames()[column], kWorkbookCellLimit, cell);
        // The header is written before any data row, because in constant-memory mode rows must be
        // written in order.
        if (worksheet_write_string(sheet, 0, column, cell.text.c_str(), bold) != LXW_NO_ERROR) {
            return false;
        }
    }
    return true;
}

// The second pass: the workbook at bookPath. Refused when the file changed under the first pass.
Result<void> WriteBook(const WorkbookJob& job, const std::string& tmpdir, const std::string& bookPath,
                       const std::array<std::size_t, kShopColumnCount>& widths, std::size_t rows) {
    PlainRowReader reader;
    if (!reader.Open(job.rowsPath)) {
        return NotOurs(job.rowsPath);
    }
    lxw_workbook_options options{};
    // Constant-memory mode streams rows out through temporary files in tmpdir instead of holding
    // the sheet in memory; those files land in the private folder.
    options.constant_memory = LXW_TRUE;
    // A local copy gives tmpdir a writable char*. It is declared before book, so it outlives the
    // workbook.
    std::string folder = tmpdir;
    options.tmpdir = folder.data();
    BookPtr book(workbook_new_opt(bookPath.c_str(), &options));
    if (!book) {
        return NotWritten();
    }
    lxw_doc_properties properties{};
    properties.created = job.created;
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), kWorkbookSheetName);
    if (workbook_set_properties(book.get(), &properties) != LXW_NO_ERROR || sheet == nullptr ||
        !SetUpSheet(book.get(), sheet, widths, rows)) {
        return NotWritten();
    }
    PlainRow row;
    CellText cell;
    // Data rows take sheet rows 1 to rows, below the header; the count from the first pass bounds
    // the loop.
    for (std::size_t r = 1; r <= rows; ++r) {
        // Fewer rows than measured means the file changed between the passes.
        if (reader.Next(row) != PlainRowReader::Read::Row) {
            return NotOurs(job.rowsPath);
        }
        for (std::size_t column = 0; column < kShopColumnCount; ++column) {
            FormCellText(row[column], kWorkbookCellLimit, cell);
            // An empty value is no cell: the library writes none for an empty text.
            if (worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(column),
                                       cell.text.c_str(), nullptr) != LXW_NO_ERROR) {
                return NotWritten();
            }
        }
    }
    // A row beyond the measured count is refused the same way.
    if (reader.Next(row) != PlainRowReader::Read::End) {
        return NotOurs(job.rowsPath);
    }
    // The workbook is freed by its close, whatever the close gives.
    if (workbook_close(book.release()) != LXW_NO_ERROR) {
        return NotWritten();
    }
    return Ok();
}

// Checks and syncs the written workbook and gives its length and CRC-32C; the output's permissions
// go to it.
Result<WorkbookFile> SyncBook(const std::string& bookPath, const std::string& outputPath, std::size_t rows) {
    // O_NOFOLLOW refuses a symbolic link standing where the book should be.
    const UniqueFd file(::open(bookPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (!file.Valid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        !WorkbookIsWhole(file.Get(), rows + 1)) {
        return NotWritten();
    }
    struct stat output {};
    // Only an existing regular output lends its mode; otherwise the book keeps the mode it was
    // created with.
    if (::lstat(outputPath.c_str(), &output) == 0 && S_ISREG(output.st_mode) &&
        ::fchmod(file.Get(), output.st_mode & 07777) != 0) {
        return NotWritten();
    }
    WorkbookFile book;
    // Reads in 64 KiB chunks, chaining the CRC from chunk to chunk; an EINTR read is retried.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return NotWritten();
        }
        if (got == 0) {
            break;
        }
        book.length += static_cast<std::uint64_t>(got);
        book.crc = Crc32c(std::string_view(buffer.data(), static_cast<std::size_t>(got)), book.crc);
    }
    // The data is synced before the rename, so the file that replaces the output is already whole
    // on disk.
    if (::fsync(file.Get()) != 0) {
        return NotWritten();
    }
    return book;
}

// Syncing the folder that holds path makes the rename itself durable.
bool SyncFolderOf(const std::string& path) {
    const UniqueFd folder(::open(FolderOfPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.Valid() && ::fsync(folder.Get()) == 0;
}

} // namespace

Result<WorkbookFile> WriteWorkbook(const WorkbookJob& job) {
    std::array<std::size_t, kShopColumnCount> widths{};
    std::size_t rows = 0;
    if (!MeasureRows(job.rowsPath, widths, rows)) {
        return NotOurs(job.rowsPath);
    }
    // Too many rows for one sheet refuses the job before any file is made.
    if (rows > kMaxRows) {
        return NotWritten();
    }
    PrivateFolder folder;
    if (!folder.Create(job.outputPath)) {
        return NotWritten();
    }
    const std::string bookPath = folder.Path() + "/" + "book.xlsx";
    // WriteBook's own failure, NotOurs or NotWritten, is passed on as it is.
    if (Result<void> written = WriteBook(job, folder.Path(), bookPath, widths, rows); !written) {
        return Failure(written.error());
    }
    Result<WorkbookFile> book = SyncBook(bookPath, job.outputPath, rows);
    if (!book) {
        return book;
    }
    // beforeReplace sees the length and CRC of exactly the bytes that will replace the output. Its
    // error returns before the rename, leaving the output untouched.
    if (job.beforeReplace) {
        if (Result<void> ready = job.beforeReplace(*book); !ready) {
            return Failure(ready.error());
        }
    }
    // The private folder sits beside the output, so the rename stays within one file system. After
    // it, book.xlsx is no longer in the folder, and the destructor removes only the library's
    // leftovers.
    if (::rename(bookPath.c_str(), job.outputPath.c_str()) != 0 || !SyncFolderOf(job.outputPath)) {
        return NotWritten();
    }
    return book;
}

} // namespace zbg
