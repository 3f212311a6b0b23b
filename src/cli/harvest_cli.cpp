#include "cli/harvest_cli.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "cli/criteria.h"
#include "cli/options.h"
#include "cli/progress.h"
#include "common/folder_lock.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/site.h"
#include "common/text.h"
#include "harvest/genre_checks.h"
#include "harvest/journal.h"
#include "harvest/run_setup.h"
#include "harvest/worker.h"
#include "store/database.h"
#include "store/refresh.h"

namespace zbg {
namespace {

// Texts of the command line's own; the window's texts for the same cases come from messages.h.
constexpr std::string_view kStopped = "取得処理を中断しました。";
constexpr std::string_view kStopping = "中断しています...";
constexpr std::string_view kRefreshStopped = "一覧の取り直しを中断しました。一覧は元のままです。";
constexpr std::string_view kDatabaseError = "データベースのエラー: ";
constexpr std::string_view kResumeHint = "続きを取得するには、次のコマンドを実行してください:";

// One word for a POSIX shell: in single quotes, a quote inside it as '\''.
std::string ShellWord(std::string_view word) {
    return "'" + ReplaceAll(word, "'", "'\\''") + "'";
}

// The command that continues a run of this output, with the folder and the site address as this
// command line gave them.
std::string ResumeCommand(const std::string& output, const CliOptions& options) {
    std::string command = "zbg-harvest --resume " + ShellWord(output);
    if (options.folder) {
        command += " --folder " + ShellWord(*options.folder);
    }
    if (options.baseUrl) {
        command += " --base-url " + ShellWord(*options.baseUrl);
    }
    return command;
}

class Console {
public:
    explicit Console(const CliEnvironment& env) : env_(env) {}

    std::ostream& Err() const { return *env_.err; }

    // One line of the program's own, UTF-8; names from the site or the database in it are shown safe.
    int Say(std::string_view text, int status) const {
        Err() << "zbg-harvest: " << TerminalText(OneLine(text)) << "\n";
        Err().flush();
        return status;
    }

    // A step's failure, and the status it ends the command with. Its text is one line, as Say makes
    // it, and a database's message comes after its heading; but a refused option (Input) may hold
    // several lines: each said on its own, an indented one (an entry of a list, made safe already)
    // as it is.
    int Fail(const Error& error) const {
        switch (error.kind) {
        case ErrorKind::NoDatabase:
            return SayNoDatabase(error.text);
        case ErrorKind::Database:
            return Say(std::string(kDatabaseError) + error.text, kExitUsage);
        case ErrorKind::Site:
        case ErrorKind::SiteRefusing:
            return Say(error.text, kExitUnreachable);
        case ErrorKind::Stopped:
            return Say(error.text, kExitStopped);
        case ErrorKind::Input:
            break;
        default:
            return Say(error.text, kExitUsage);
        }
        std::vector<std::string> lines;
        SplitText(error.text, "\n", lines);
        for (const std::string& line : lines) {
            if (line.starts_with("  ")) {
                Err() << line << "\n";
            } else {
                Say(line, kExitUsage);
            }
        }
        Err().flush();
        return kExitUsage;
    }

    // The end of a run whose journal stays for a resume: the text, then the command that resumes.
    int SayWithResume(std::string_view text, int status, const std::string& command) const {
        Say(text, status);
        Say(kResumeHint, status);
        Err() << TerminalText(command) << "\n";
        Err().flush();
        return status;
    }

private:
    // The heading of the missing database, then the path that failed, if any, as it is on its own line.
    int SayNoDatabase(std::string_view text) const {
        const std::string_view heading = messages::kDatabaseMissing;
        Say(heading, kExitUsage);
        if (text.size() > heading.size()) {
            Err() << TerminalText(text.substr(heading.size() + 1)) << "\n";
            Err().flush();
        }
        return kExitUsage;
    }

    const CliEnvironment& env_;
};

// Everything a command needs before it touches the site.
struct Setup {
    ProgramFolder folder;
    std::string baseUrl;
};

// A resumed run without --base-url takes the address from its journal, later. Every failure is
// said through Console::Fail, with status 2.
Result<Setup> PrepareSetup(const CliOptions& options, const CliEnvironment& env) {
    Setup setup;
    setup.folder = options.folder ? ProgramFolder(*options.folder) : env.programFolder;
    if (const Result<void> prepared = setup.folder.Prepare(); !prepared || !FileExists(setup.folder.Database())) {
        // After a failed copy the path that failed follows on a line of its own.
        return Failure(ErrorKind::NoDatabase, DatabaseMissingMessage(prepared));
    }
    if (options.baseUrl) {
        setup.baseUrl = NormalizeBaseUrl(*options.baseUrl);
        if (setup.baseUrl.empty()) {
            return Failure(ErrorKind::Input, OneLine(InvalidOptionValue("--base-url", *options.baseUrl)));
        }
    } else if (!options.resume && options.command != CliCommand::List) {
        const BaseUrlSetting setting = ReadBaseUrlSetting(setup.folder);
        setup.baseUrl = setting.url;
        if (const Result<std::string> usable = UsableBaseUrl(setting); !usable) {
            return Failure(usable.error().kind, OneLine(usable.error().text));
        }
    }
    return setup;
}

// The window's address saving without the lists: the same check and the same file, no page fetched.
int RunSetBaseUrl(const CliOptions& options, const CliEnvironment& env, const Console& console) {
    const ProgramFolder folder = options.folder ? ProgramFolder(*options.folder) : env.programFolder;
    if (const Result<void> saved = SaveBaseUrl(folder, options.setBaseUrl); !saved) {
        // A refused address comes back as the window says it (messages::kBadSiteAddress).
        return console.Say(saved.error().text, kExitUsage);
    }
    return kExitRowsWritten;
}

int RunRefresh(CliCommand command, const Setup& setup, const CliEnvironment& env, const Console& console) {
    Database db(setup.folder.Database());
    // Only the countdown of a page waiting for its next try goes through it: one line per wait, or
    // redrawn in place on a terminal.
    ProgressDisplay display(*env.err, env.errIsTerminal, env.terminalColumns, env.now);
    // An interrupt abandons the page in hand or the wait; the lists then stay as they were.
    RefreshContext context{setup.folder, setup.baseUrl, env.fetchLimits, env.interrupt};
    context.retryClock = env.retryClock;
    context.countdown = [&display](int secondsLeft, int retry) {
        display.Retry(RetryCountdownText(secondsLeft, retry), secondsLeft);
    };
    const RefreshProgress progress = [&console, &display](const std::string& text) {
        display.Break();
        console.Err() << TerminalText(text) << "\n";
        console.Err().flush();
    };
    const Result<void> refreshed = command == CliCommand::RefreshAreas ? RefreshAreas(db, context, progress)
                                                                       : RefreshGenres(db, context, progress);
    display.Break();
    if (!refreshed) {
        // A stop keeps the lists; the command line says so in its own words.
        return refreshed.error().kind == ErrorKind::Stopped ? console.Say(kRefreshStopped, kExitStopped)
                                                            : console.Fail(refreshed.error());
    }
    console.Err() << messages::kRefreshDone << "\n";
    console.Err().flush();
    return kExitRowsWritten;
}

// --list: the numbers the options take, each with its name, on standard output; a sub-genre's name
// indented under its genre.
int RunList(const CliOptions& options, const Setup& setup, const CliEnvironment& env, const Console& console) {
    Database db(setup.folder.Database());
    std::vector<ListedEntry> entries;
    std::string_view refresh = "--refresh-areas";
    switch (options.list) {
    case ListKind::Prefectures: {
        const Result<std::vector<std::string>> names = db.ReadPrefectureNames();
        if (!names) {
            return console.Fail(names.error());
        }
        entries = NumberedFromOne(*names);
        break;
    }
    case ListKind::SubAreas: {
        const Result<int> prefecture = ResolvePrefecture(options, db, "--list subareas");
        if (!prefecture) {
            return console.Fail(prefecture.error());
        }
        const Result<std::vector<std::string>> names = db.ReadSubAreaNames(*prefecture);
        if (!names) {
            return console.Fail(names.error());
        }
        entries = NumberedFromOne(*names);
        break;
    }
    case ListKind::Genres: {
        const Result<std::vector<DishRow>> dishes = db.ReadDishRows();
        if (!dishes) {
            return console.Fail(dishes.error());
        }
        GenreChecks tree;
        tree.Load(*dishes);
        entries = GenreEntries(tree);
        refresh = "--refresh-genres";
        break;
    }
    }
    if (entries.empty()) {
        return console.Say("一覧に項目がありません (zbg-harvest " + std::string(refresh) + " で取得します)",
                           kExitNoData);
    }
    std::ostream& out = *env.out;
    for (const ListedEntry& entry : entries) {
        out << entry.number << "\t" << (entry.under.empty() ? "" : "  ") << TerminalText(entry.name) << "\n";
    }
    out.flush();
    return kExitRowsWritten;
}

// The worker's progress on standard error, written on the worker's thread as each report comes.
// An interrupt stops the worker itself (it watches the same token); here it is said once, before
// the report that follows it.
class CliProgress final : public CrawlProgress {
public:
    CliProgress(ProgressDisplay& display, const StopToken* interrupt, const Console& console)
        : display_(display), interrupt_(interrupt), console_(console) {}

    void InitProgress(int maximum) override {
        const std::lock_guard lock(mutex_);
        NoteInterrupt();
        display_.Begin(maximum);
    }
    void StepProgress() override {
        const std::lock_guard lock(mutex_);
        NoteInterrupt();
        display_.Step();
    }
    void ShowStatus(const SearchStatus& status, const std::string&) override {
        const std::lock_guard lock(mutex_);
        NoteInterrupt();
        display_.Status(status.prefix, status.done, status.hits);
    }
    void ShowRetry(int secondsLeft, int retry) override {
        const std::lock_guard lock(mutex_);
        NoteInterrupt();
        display_.Retry(RetryCountdownText(secondsLeft, retry), secondsLeft);
    }
    void AreaNotSearched(const std::string& area) override {
        const std::lock_guard lock(mutex_);
        NoteInterrupt();
        display_.Break();
        console_.Say(std::string(messages::kAreaNotSearched) + area, kExitRowsWritten);
    }
    void ReportEnd(const RunEnd& end) override {
        const std::lock_guard lock(mutex_);
        NoteInterrupt();
        end_ = end;
    }

    // Whether an interrupt came before the end report.
    bool Interrupted() const {
        const std::lock_guard lock(mutex_);
        return interrupted_;
    }
    RunEnd End() const {
        const std::lock_guard lock(mutex_);
        return end_;
    }

private:
    void NoteInterrupt() {
        if (interrupted_ || interrupt_ == nullptr || !interrupt_->StopRequested()) {
            return;
        }
        interrupted_ = true;
        display_.Break();
        console_.Err() << kStopping << "\n";
        console_.Err().flush();
    }

    ProgressDisplay& display_;
    const StopToken* interrupt_;
    const Console& console_;
    mutable std::mutex mutex_; // the display takes one report at a time, whichever thread sends it
    bool interrupted_ = false;
    RunEnd end_;
};

// Runs the worker to its end and turns the end into the exit status. The run's set-up, with the
// output's lock, is held until the worker has returned.
int RunWorker(CrawlCriteria criteria, const Setup& setup, const CliOptions& options, const CliEnvironment& env,
              const Console& console, RunSetup runSetup) {
    const std::string resumeCommand = ResumeCommand(criteria.outputPath, options);
    CrawlSettings settings;
    settings.programFolder = setup.folder;
    settings.baseUrl = setup.baseUrl;
    settings.resultPauseMs = env.resultPauseMs;
    settings.shopPauseMs = env.shopPauseMs;
    settings.fetchLimits = env.fetchLimits;
    settings.retryClock = env.retryClock;
    settings.probe = env.probe;
    settings.outputMadeBySetup = runSetup.outputMadeBySetup;
    // Ctrl-C stops the worker wherever it waits, as the Cancel button does.
    settings.outsideStop = env.interrupt;

    ProgressDisplay display(console.Err(), env.errIsTerminal, env.terminalColumns, env.now);
    CliProgress progress(display, env.interrupt, console);
    HarvestWorker worker(progress, std::make_unique<Database>(setup.folder.Database()), std::move(criteria),
                         std::move(settings), std::move(runSetup.resume));
    worker.Start();
    worker.Join();
    display.Finish();
    const bool stopped = progress.Interrupted();

    const RunEnd end = progress.End();
    RunOutcome outcome = end.outcome;
    // An interrupt that came after the worker settled its end still ends the run as a stop.
    if (stopped && outcome != RunOutcome::Failed) {
        outcome = RunOutcome::Stopped;
    }
    switch (outcome) {
    case RunOutcome::Failed:
        if (end.error && end.error->kind == ErrorKind::Database) {
            return console.Fail(*end.error);
        }
        return console.Say(end.error ? end.error->text : std::string(), kExitUsage);
    case RunOutcome::Stopped:
        return console.Say(kStopped, kExitStopped);
    case RunOutcome::NothingFound:
        return console.Say(messages::kNoData, kExitNoData);
    case RunOutcome::SiteUnreachable:
        return console.Say(messages::kUnreachable, kExitUnreachable);
    case RunOutcome::SiteRefusing:
        return console.SayWithResume(messages::kSiteRefusing, kExitUnreachable, resumeCommand);
    case RunOutcome::MissedPages:
        return console.SayWithResume(messages::MissedPagesText(end.missedPages), kExitMissedPages, resumeCommand);
    case RunOutcome::RowsWritten:
        break;
    }
    return console.Say(messages::kRowsWritten, kExitRowsWritten);
}

int RunHarvest(const CliOptions& options, const Setup& setup, const CliEnvironment& env, const Console& console) {
    Database db(setup.folder.Database());
    Result<CrawlCriteria> built = BuildCriteria(options, db);
    if (!built) {
        return console.Fail(built.error());
    }
    CrawlCriteria criteria = std::move(*built);

    // Before anything changes: another run may be writing this file. The set-up checks the file
    // but keeps it; the run empties it once it has read its first page.
    criteria.outputKind = OutputKindOf(options);
    const Result<std::string> name = OutputFileName(options.out, criteria.outputKind);
    if (!name) {
        return console.Fail(name.error());
    }
    Result<RunSetup> runSetup = PrepareFreshRun(*name, setup.folder, criteria.skipDuplicates ? &db : nullptr);
    if (!runSetup) {
        return console.Fail(runSetup.error());
    }
    // The file the name leads to: the run, its journal and the command that resumes it all take it.
    criteria.outputPath = runSetup->outputPath;
    return RunWorker(std::move(criteria), setup, options, env, console, std::move(runSetup.value()));
}

int RunResume(const CliOptions& options, Setup setup, const CliEnvironment& env, const Console& console) {
    // The output's own name: a workbook's as given, a CSV's with ".csv" added as ever; the kind
    // comes from the journal.
    CliOptions named;
    named.out = *options.resume;
    const Result<std::string> name = OutputFileName(*options.resume, OutputKindOf(named));
    if (!name) {
        return console.Fail(name.error());
    }
    // --base-url replaces the journal's address; without it the journal's own is checked.
    Result<RunSetup> runSetup = PrepareResume(*name, setup.folder, nullptr, setup.baseUrl);
    if (!runSetup) {
        return console.Fail(runSetup.error());
    }
    setup.baseUrl = runSetup->resume->baseUrl;
    CrawlCriteria criteria = runSetup->resume->criteria;
    criteria.outputPath = runSetup->outputPath;
    return RunWorker(std::move(criteria), setup, options, env, console, std::move(runSetup.value()));
}
} // namespace

int RunHarvestCli(const std::vector<std::string>& args, const CliEnvironment& env) {
    const Console console(env);
    const Result<CliOptions> parsed = ParseCommandLine(args);
    if (!parsed) {
        return console.Say(parsed.error().text, kExitUsage);
    }
    const CliOptions& options = *parsed;
    if (options.command == CliCommand::Help) {
        *env.out << UsageText();
        env.out->flush();
        return kExitRowsWritten;
    }
    // Needs neither the lists nor an address already set.
    if (options.command == CliCommand::SetBaseUrl) {
        return RunSetBaseUrl(options, env, console);
    }
    Result<Setup> prepared = PrepareSetup(options, env);
    if (!prepared) {
        return console.Fail(prepared.error());
    }
    Setup& setup = *prepared;
    // Reading the lists shares the folder with a run or a refresh.
    if (options.command == CliCommand::List) {
        return RunList(options, setup, env, console);
    }
    const Result<std::unique_ptr<FolderLock>> lock = LockRunFolder(setup.folder);
    if (!lock) {
        return console.Say(OneLine(lock.error().text) + " (" + setup.folder.Path() + ")", kExitUsage);
    }
    if (options.resume) {
        return RunResume(options, setup, env, console);
    }
    if (options.command == CliCommand::Harvest) {
        return RunHarvest(options, setup, env, console);
    }
    return RunRefresh(options.command, setup, env, console);
}

} // namespace zbg
