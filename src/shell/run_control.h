#pragma once

// The window's side of a harvest run: it takes the run from the start button or the offer to
// resume through its set-up (run_setup.h) to the worker, shows what the worker posts to the
// window's thread, and ends the run: the worker posts its end and returns, the window collects
// its thread, then shows how the run ended. The phases of the run (run_phase.h) decide what
// Start, Cancel and closing the window mean at each moment. It knows the window only as a RunView;
// MainWindow's handlers btnActionClick and btnCancelClick forward here.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "harvest/journal.h"
#include "harvest/output_kind.h"
#include "harvest/run_setup.h"
#include "harvest/worker.h"
#include "shell/post_to_owner.h"
#include "shell/run_phase.h"
#include "shell/run_tuning.h"
#include "shell/run_view.h"

class QProgressBar;
class QPushButton;

namespace zbg {

class FolderLock;
class StatusLabel;

// The window's controls that a run drives.
struct RunWidgets {
    QPushButton* btnAction = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnCancel = nullptr;
    QProgressBar* prgBar = nullptr;
    StatusLabel* lblStatus = nullptr;
};

class RunControl final : public CrawlProgress {
public:
    RunControl(RunView& view, RunWidgets widgets, const RunTuning& tuning);
    ~RunControl() override;
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // The fetch limits and retry clock of the runs, which the window's other fetches take too.
    const FetchTuning& Fetching() const { return tuning_.fetch; }

    RunPhase Phase() const { return phases_.Current(); }
    // A run is under way or its end is being shown: no other run starts.
    bool InRun() const { return phases_.InRun(); }
    // Closing the window asks first.
    bool ClosingAsks() const { return phases_.ClosingAsks(); }
    // How the last run ended, as its worker reported it.
    const RunEnd& LastEnd() const { return lastEnd_; }
    // The worker's thread has not been collected yet.
    bool WorkerExists() const { return thread_ != nullptr; }
    // The output file of the run in hand or of the last run (encoded file name); empty before the first.
    const std::string& OutputPath() const { return outputPath_; }
    // The kind of that file: the type chosen in the save dialog, or for a resumed run its journal's.
    OutputKind OutputKindOfRun() const { return outputKind_; }

    // The start button: the criteria as shown, the save dialog, the question whether to continue
    // the file's unfinished run, the set-up, then the run. Nothing while another run is in hand.
    void StartClicked();
    // At the window's start: offers to continue the last run when its journal is still there.
    void OfferResume();
    // The Cancel button: asks, and asks the run to stop.
    void Cancel();
    // The close query while closing asks: asks, and asks the run to stop; the program then ends
    // with the run. True when the window may close at once (no run is left to end).
    bool CloseDuringRun();
    // Stops a run that is still going and waits for its thread; what it posted meanwhile is not
    // shown. Used when the window goes.
    void Shutdown();

    // --- CrawlProgress: called on the worker's thread, each posted to the window's thread.
    void InitProgress(int maximum) override;
    void StepProgress() override;
    void ShowStatus(const SearchStatus& status, const std::string& text) override;
    void ShowRetry(int secondsLeft, int retry) override;
    // The window says nothing of an area without a page: its searches show their counts (none)
    // as any search without shops does.
    void AreaNotSearched(const std::string&) override {}
    void ReportEnd(const RunEnd& end) override;

private:
    // The question whether to continue the unfinished run of the file at outputPath, which it
    // names; true for Yes.
    bool AskResume(const std::string& outputPath);
    // Continues the run whose journal lies beside outputPath, with the journal's criteria; the
    // folder's lock is taken here when none is given.
    void Resume(const std::string& outputPath, std::unique_ptr<FolderLock> folderLock,
                std::unique_ptr<OutputLock> outputLock);
    // A step of the set-up that refused the run: its box.
    void ShowRefusal(const Error& error);
    // Switches the window to the run and starts its worker with these criteria, at the site address
    // baseUrl, and with what the run's set-up gave; the folder and the output stay locked until the
    // worker has returned. A resumed run goes on from its journal, at the address it started with.
    void Start(CrawlCriteria criteria, std::string baseUrl, std::unique_ptr<FolderLock> folderLock, RunSetup setup);
    // A question about the run in hand (Yes is true); it counts as open while it is shown.
    bool Ask(const QString& text, const QString& caption);
    // Waits for the thread of a worker that has reported its end, and lets the folder and the
    // output go.
    void CollectWorker();
    // The end report, on the window's thread: the worker has returned or is about to.
    void EndReported(const RunEnd& end);
    // Shows the end once the worker was collected and no question about the run is open.
    void ShowEndIfDue();
    // The run's end: its boxes, then the window at rest, or the program's end after a close.
    void RunFinished(RunPhase endedIn);
    void ShowEnd(RunPhase endedIn);
    // The finished file in the desktop's program for it.
    void OpenOutput();

    void SetRunControls(bool running);
    // Progress, taskbar and status back to rest, every control back on.
    void RestoreIdle();
    // Progress bar, taskbar and status back to rest.
    void ClearProgress();
    void ClearTaskbar();
    // The busy cursor of a run.
    void SetBusyCursor();
    void RestoreCursor();

    RunView& view_;
    RunWidgets widgets_;
    const RunTuning tuning_;
    // Where the worker's reports run on the window's thread; it outlives the worker, which is
    // collected before this control goes.
    OwnerQueue owner_;
    RunPhases phases_;
    std::unique_ptr<HarvestWorker> thread_;
    std::unique_ptr<FolderLock> folderLock_;
    std::unique_ptr<OutputLock> outputLock_;
    RunEnd lastEnd_;
    std::string outputPath_;
    OutputKind outputKind_ = OutputKind::Sjis;
    int questionsOpen_ = 0;
    bool busyCursor_ = false;
    bool shuttingDown_ = false;
};

} // namespace zbg
