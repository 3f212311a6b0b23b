// Run control: the start and cancel buttons, the end of a run, and closing the window during one.

#include "shell/run_control.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>

#include "common/folder_lock.h"
#include "common/messages.h"
#include "common/paths.h"
#include "common/site.h"
#include "shell/application.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "store/database.h"
#include "taskbar/w7taskbar.h"
#include "widgets/controls.h"
#include "widgets/qt_text.h"

namespace zbg {
namespace {

// A journal (or anything else) lies where the journal of this output file would.
bool HasJournal(const std::string& outputPath) {
    std::error_code ec;
    const std::filesystem::file_type type = std::filesystem::symlink_status(JournalPath(outputPath), ec).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

// The folder's lock for a run, or none after telling the user that another harvest holds it.
std::unique_ptr<FolderLock> LockFolderForRun(MainWindow& w) {
    // A zbg-harvest in this folder would share the page file with the run.
    auto folderLock = std::make_unique<FolderLock>(w.Folder());
    if (!folderLock->Held()) {
        w.Dlg().Information(&w, FromUtf8(messages::kFolderBusy), FromUtf8(messages::kErrorCaption));
        return nullptr;
    }
    return folderLock;
}

// The output's lock, taken as soon as the file is known; none after telling the user that another
// run writes that file.
std::unique_ptr<OutputLock> LockOutputForRun(MainWindow& w, const std::string& outputPath) {
    auto outputLock = std::make_unique<OutputLock>(outputPath);
    if (!outputLock->Held()) {
        w.Dlg().Information(&w, FromUtf8(messages::kFileInUse), FromUtf8(messages::kErrorCaption));
        return nullptr;
    }
    return outputLock;
}

// A set-up that refused the run says why; true when the run may go on.
bool SetupAccepted(MainWindow& w, const RunSetup& setup) {
    if (setup.Ok()) {
        return true;
    }
    w.Dlg().Information(&w, FromUtf8(setup.errorText), FromUtf8(messages::kErrorCaption));
    return false;
}

bool PageFileReady(MainWindow& w) {
    if (PageFileUsable(w.Folder())) {
        return true;
    }
    w.Dlg().Information(&w, FromUtf8(messages::kPageFileFault), FromUtf8(messages::kErrorCaption));
    return false;
}

// Everything is ready: the run starts.
void BeginRun(MainWindow& w, CrawlCriteria criteria, std::unique_ptr<FolderLock> folderLock, RunSetup setup) {
    // Remembered before the first row, so an unfinished run is offered again at the next start.
    w.RememberOutput(criteria.outputPath);
    w.Run().Start(std::move(criteria), std::move(folderLock), std::move(setup));
}

} // namespace

// --- MainWindow's run handlers -----------------------------------------------------------------------

void MainWindow::btnActionClick() {
    // One run at a time, also while the end of the last one is being shown.
    if (Run().InRun()) {
        return;
    }
    CrawlCriteria criteria = TakeCriteria();
    if (criteria.checkedAreas.empty()) {
        Dlg().Information(this, FromUtf8(messages::kNoArea), FromUtf8(messages::kErrorCaption));
        return;
    }
    if (criteria.genreSelection.empty()) {
        Dlg().Information(this, FromUtf8(messages::kNoGenre), FromUtf8(messages::kErrorCaption));
        return;
    }
    if (!KeywordFits()) {
        Dlg().Information(this, FromUtf8(messages::kKeywordCharacterError), FromUtf8(messages::kInputErrorCaption));
        return;
    }
    if (const Result<std::string> usable = UsableBaseUrl(ReadBaseUrlSetting(Folder())); !usable) {
        Dlg().Information(this, FromUtf8(usable.error().text), FromUtf8(messages::kSetupErrorCaption));
        return;
    }

    std::unique_ptr<FolderLock> folderLock = LockFolderForRun(*this);
    if (!folderLock) {
        return;
    }

    QString fileName = FromUtf8("ズンベロリスト.csv");
    if (criteria.areaBoxIndex >= 1) {
        fileName = FromCp932(criteria.prefectureName) + QStringLiteral("_") + fileName;
    }
    // The dialog opens where the last file was saved, as long as that folder is still there.
    QString proposed = fileName;
    if (const std::string folder = RememberedFolder(); !folder.empty()) {
        const QDir last(QFile::decodeName(QByteArray::fromStdString(folder)));
        if (last.exists()) {
            proposed = last.filePath(fileName);
        }
    }
    const QString chosen = Dlg().SaveFileName(this, FromUtf8("取得情報の保存先を指定してください"),
                                              FromUtf8("CSVファイル (*.csv)"), proposed);
    if (chosen.isEmpty()) {
        return;
    }
    RememberFolder(QFile::encodeName(QFileInfo(chosen).absolutePath()).toStdString());
    const std::string outputPath = WithCsvExtension(QFile::encodeName(chosen).toStdString());
    // Before the question and before an old journal goes: another run may be writing this file.
    std::unique_ptr<OutputLock> outputLock = LockOutputForRun(*this, outputPath);
    if (!outputLock) {
        return;
    }
    // A file whose run did not end: it is continued, or replaced like any other file.
    if (HasJournal(outputPath) && AskResume()) {
        ResumeRun(outputPath, std::move(folderLock), std::move(outputLock));
        return;
    }
    // What may fail before the run comes before the file. A failure of the database shows its own
    // box (the application's general error display).
    if (criteria.skipDuplicates) {
        if (Result<void> cleared = Db().ClearShops(); !cleared) {
            ShowError(Dlg(), cleared.error());
            return;
        }
    }
    if (!PageFileReady(*this)) {
        return;
    }
    // The file is checked, not emptied: the run empties it once it has read its first page.
    RunSetup setup = SetUpFreshRun(outputPath, std::move(outputLock));
    if (!SetupAccepted(*this, setup)) {
        return;
    }
    criteria.outputPath = outputPath;
    BeginRun(*this, std::move(criteria), std::move(folderLock), std::move(setup));
}

void MainWindow::OfferResume() {
    const std::string path = RememberedOutput();
    if (path.empty() || !HasJournal(path)) {
        return;
    }
    // Held while the user decides, so that no other run takes the file or its journal meanwhile.
    std::unique_ptr<OutputLock> outputLock = LockOutputForRun(*this, path);
    if (!outputLock) {
        return;
    }
    if (AskResume()) {
        ResumeRun(path, nullptr, std::move(outputLock));
    } else if (!RemoveJournal(path)) {
        Dlg().Information(this,
                          FromUtf8("前回の取得の途中経過を削除できませんでした。\n"
                                   "ファイルの書き込み権限を確認してください。"),
                          FromUtf8(messages::kErrorCaption));
    }
}

bool MainWindow::AskResume() {
    return Dlg().Question(this, FromUtf8("前回の取得は途中で終了しています。\n続きから再開しますか？"),
                          FromUtf8("取得の再開"), false);
}

void MainWindow::ResumeRun(const std::string& outputPath, std::unique_ptr<FolderLock> folderLock,
                           std::unique_ptr<OutputLock> outputLock) {
    if (Run().InRun()) {
        return;
    }
    if (!folderLock) {
        folderLock = LockFolderForRun(*this);
        if (!folderLock) {
            return;
        }
    }
    RunSetup setup = SetUpResume(outputPath, std::move(outputLock));
    if (!SetupAccepted(*this, setup)) {
        return;
    }
    ResumeState& resume = *setup.resume;
    // The journal is a file anyone may edit: its address obeys the rules of the setting.
    resume.baseUrl = NormalizeBaseUrl(resume.baseUrl);
    if (resume.baseUrl.empty()) {
        Dlg().Information(this, FromUtf8(std::string(messages::kJournalSiteRefused) + JournalPath(outputPath)),
                          FromUtf8(messages::kErrorCaption));
        return;
    }
    if (!PageFileReady(*this)) {
        return;
    }
    // The run goes on with what it was started with; the file is the one beside the journal.
    CrawlCriteria criteria = resume.criteria;
    criteria.outputPath = outputPath;
    BeginRun(*this, std::move(criteria), std::move(folderLock), std::move(setup));
}

void MainWindow::btnCancelClick() {
    Run().Cancel();
}

// --- RunControl --------------------------------------------------------------------------------------

RunControl::RunControl(MainWindow& window, RunWidgets widgets) : window_(window), widgets_(widgets) {}

RunControl::~RunControl() {
    Shutdown();
}

void RunControl::Start(CrawlCriteria criteria, std::unique_ptr<FolderLock> folderLock, RunSetup setup) {
    if (!phases_.Start()) {
        return;
    }
    outputPath_ = criteria.outputPath;
    folderLock_ = std::move(folderLock);
    outputLock_ = std::move(setup.lock);
    std::optional<ResumeState> resume = std::move(setup.resume);
    SetBusyCursor();
    SetRunControls(true);
    QPalette palette = widgets_.lblStatus->palette();
    palette.setColor(QPalette::WindowText, window_.palette().color(QPalette::WindowText));
    widgets_.lblStatus->setPalette(palette);
    widgets_.lblStatus->SetCaption(FromUtf8("ページ情報を取得中です。しばらくお待ちください。"));
    window_.repaint();

    CrawlSettings settings;
    settings.programFolder = window_.Folder();
    // Rows already written name the shops at the address the run started with.
    settings.baseUrl = resume ? resume->baseUrl : ReadBaseUrl(settings.programFolder);
    settings.resultPauseMs = resultPauseMs;
    settings.shopPauseMs = shopPauseMs;
    settings.fetchLimits = fetchLimits;
    settings.retryClock = retryClock;
    settings.outputMadeBySetup = setup.outputMadeBySetup;
    // The worker's own connection: the window's only reads while the run writes the duplicate table.
    auto database = std::make_unique<Database>(window_.Db().Path());
    if (testSeam) {
        settings.testSeam = [seam = testSeam, db = database.get()](RunPoint point, int search) {
            seam(point, search, *db);
        };
    }
    thread_ = std::make_unique<HarvestWorker>(*this, std::move(database), std::move(criteria), std::move(settings),
                                              std::move(resume));
    thread_->Start();
}

void RunControl::Cancel() {
    // Only a crawl still under way takes the question; a confirmed stop takes no second press.
    if (phases_.Current() != RunPhase::Running || phases_.Ended() || !thread_->Running()) {
        return;
    }
    const bool stop = Ask(FromUtf8("取得処理を中断します。\nよろしいですか？"), FromUtf8("中断確認"));
    // The window's events go on under the question: the run may have ended meanwhile (the question
    // was then dismissed), or closing may have been confirmed.
    if (stop && phases_.ConfirmStop()) {
        thread_->RequestStop();
    }
    ShowEndIfDue();
}

bool RunControl::CloseDuringRun() {
    const bool close = Ask(FromUtf8("取得処理の実行中ですが終了しますか？"), FromUtf8("終了確認"));
    if (close && !phases_.ConfirmClose()) {
        // The run is over: close now, as with no run.
        window_.SaveSettings();
        return true;
    }
    if (close && thread_) {
        thread_->RequestStop();
    }
    // The program ends with the run; a run that ended while the question was open shows its end.
    ShowEndIfDue();
    return false;
}

bool RunControl::Ask(const QString& text, const QString& caption) {
    struct OpenQuestion {
        explicit OpenQuestion(int& count) : count_(count) { ++count_; }
        ~OpenQuestion() { --count_; }
        OpenQuestion(const OpenQuestion&) = delete;
        OpenQuestion& operator=(const OpenQuestion&) = delete;
        int& count_;
    } asking(questionsOpen_);
    return window_.Dlg().Question(&window_, text, caption, false);
}

void RunControl::Shutdown() {
    if (!thread_) {
        return;
    }
    shuttingDown_ = true;
    thread_->RequestStop();
    // The worker never waits for this thread, so it winds down and returns by itself; its reports
    // still queued are dropped with owner_.
    thread_->Join();
    thread_.reset();
    folderLock_.reset();
    outputLock_.reset();
    // No message, no restore of the controls: only what shows outside the window.
    ClearTaskbar();
    RestoreCursor();
}

void RunControl::CollectWorker() {
    if (!thread_ || !phases_.Ended()) {
        return;
    }
    thread_->Join();
    thread_.reset();
    // The worker is done with the page file and the output.
    folderLock_.reset();
    outputLock_.reset();
    phases_.Collected();
}

void RunControl::EndReported(const RunEnd& end) {
    lastEnd_ = end;
    phases_.EndReported();
    if (shuttingDown_) {
        return;
    }
    CollectWorker();
    if (questionsOpen_ > 0) {
        // A question about the running run has nothing left to decide: it makes way for the end,
        // which its handler shows when it returns.
        window_.Dlg().DismissQuestions();
        return;
    }
    ShowEndIfDue();
}

void RunControl::ShowEndIfDue() {
    if (questionsOpen_ > 0) {
        return;
    }
    if (const std::optional<RunPhase> endedIn = phases_.BeginEndShow()) {
        RunFinished(*endedIn);
    }
}

void RunControl::RunFinished(RunPhase endedIn) {
    RestoreCursor();
    window_.Handle([this, endedIn] { ShowEnd(endedIn); });
    if (endedIn == RunPhase::Closing) {
        ClearTaskbar();
        widgets_.btnCancel->setEnabled(false);
        phases_.Finish();
        window_.Handle([this] { window_.SaveSettings(); });
        // Ends the message loop; the window is not closed again, so the settings are saved once.
        QCoreApplication::exit(0);
        return;
    }
    RestoreIdle();
    phases_.Finish();
}

void RunControl::ShowEnd(RunPhase endedIn) {
    Dialogs& dialogs = window_.Dlg();
    const RunEnd& end = lastEnd_;
    // A fault shows in every phase; the run was cut short and says nothing more.
    if (end.error) {
        if (end.error->kind == ErrorKind::Database) {
            ShowError(dialogs, *end.error);
        } else {
            dialogs.Information(&window_, FromUtf8(end.error->text), FromUtf8(messages::kErrorCaption));
        }
        return;
    }
    // A confirmed stop or close shows no outcome.
    if (endedIn != RunPhase::Running) {
        return;
    }
    switch (end.outcome) {
    case RunOutcome::RowsWritten:
        dialogs.Attention(&window_);
        if (dialogs.Question(
                &window_, FromUtf8(messages::kRowsWritten) + QLatin1Char('\n') + FromUtf8(messages::kOpenFileQuestion),
                FromUtf8(messages::kRunEndedCaption), true)) {
            OpenOutput();
        }
        break;
    case RunOutcome::MissedPages: {
        dialogs.Attention(&window_);
        const QString text = FromUtf8(messages::MissedPagesText(end.missedPages)) + QLatin1Char('\n') +
                             FromUtf8(messages::kMissedPagesResume) + QLatin1Char('\n') +
                             FromUtf8(messages::kOpenFileQuestion);
        // No is the default, as in the completion question.
        if (dialogs.Question(&window_, text, FromUtf8(messages::kRunEndedCaption), true)) {
            OpenOutput();
        }
        break;
    }
    case RunOutcome::NothingFound:
        dialogs.Attention(&window_);
        dialogs.Information(&window_, FromUtf8(messages::kNoData), FromUtf8("検索終了"));
        break;
    case RunOutcome::SiteUnreachable:
        dialogs.Attention(&window_);
        dialogs.Information(&window_, FromUtf8(messages::kUnreachable), FromUtf8(messages::kErrorCaption));
        break;
    case RunOutcome::SiteRefusing:
        dialogs.Attention(&window_);
        dialogs.Information(&window_, FromUtf8(messages::kSiteRefusing), FromUtf8(messages::kErrorCaption));
        break;
    case RunOutcome::Stopped:
    case RunOutcome::Failed:
        break;
    }
}

void RunControl::OpenOutput() {
    Dialogs& dialogs = window_.Dlg();
    if (FileExists(outputPath_)) {
        const QString path = QFile::decodeName(QByteArray::fromStdString(outputPath_));
        // Said rather than left silent: the user still learns where the file is.
        if (!dialogs.OpenDocument(path)) {
            dialogs.Information(&window_,
                                FromUtf8("ファイルを開くアプリケーションが見つかりませんでした。\n保存先: ") + path,
                                FromUtf8(messages::kRunEndedCaption));
        }
    } else {
        dialogs.Information(&window_, FromUtf8("該当するファイルが見つかりませんでした。"),
                            FromUtf8(messages::kRunEndedCaption));
    }
}

void RunControl::SetRunControls(bool running) {
    widgets_.btnAction->setEnabled(!running);
    widgets_.btnClear->setEnabled(!running);
    widgets_.btnCancel->setEnabled(running);
    window_.SetCriteriaEnabled(!running);
}

void RunControl::RestoreIdle() {
    ClearTaskbar();
    widgets_.prgBar->setValue(0);
    widgets_.lblStatus->SetCaption(QString());
    SetRunControls(false);
}

void RunControl::ClearTaskbar() {
    if (window_.TaskbarAvailable) {
        SetTaskbarProgressState(TaskbarProgress::None);
    }
}

void RunControl::SetBusyCursor() {
    if (!busyCursor_) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        busyCursor_ = true;
    }
}

void RunControl::RestoreCursor() {
    if (busyCursor_) {
        QApplication::restoreOverrideCursor();
        busyCursor_ = false;
    }
}

void RunControl::InitProgress(int maximum) {
    owner_.Post([this, maximum] {
        widgets_.prgBar->setRange(0, maximum);
        widgets_.prgBar->setValue(0);
    });
}

void RunControl::StepProgress() {
    owner_.Post([this] {
        QProgressBar* bar = widgets_.prgBar;
        bar->setValue(bar->value() + 1);
        if (window_.TaskbarAvailable) {
            SetTaskbarProgressValue(static_cast<std::uint64_t>(bar->value()),
                                    static_cast<std::uint64_t>(bar->maximum()));
        }
    });
}

void RunControl::ShowStatus(const SearchStatus&, const std::string& text) {
    owner_.Post([this, text] { widgets_.lblStatus->SetCaption(FromCp932(text)); });
}

void RunControl::ShowRetry(int secondsLeft, int retry) {
    // The taskbar's progress stays as it is while the page waits.
    owner_.Post([this, secondsLeft, retry] {
        widgets_.lblStatus->SetCaption(FromUtf8(RetryCountdownText(secondsLeft, retry)));
    });
}

void RunControl::ReportEnd(const RunEnd& end) {
    // The worker returns right after this call; the end is shown once its thread is collected.
    owner_.Post([this, end] { window_.Handle([this, &end] { EndReported(end); }); });
}

} // namespace zbg
