#pragma once

// The window's side of a harvest run: it starts the worker, serves the worker's synchronised calls
// on the window's thread, and turns the worker's end report into the end of the run. The handlers
// btnActionClick, btnCancelClick and RunFinished are MainWindow's and live in run_control.cpp.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <QObject>

class QProgressBar;
class QPushButton;

#include "harvest/journal.h"
#include "harvest/worker.h"

namespace zbg {

class FolderLock;
class MainWindow;
class StatusLabel;

// The window's controls that a run drives.
struct RunWidgets {
    QPushButton* btnAction = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnCancel = nullptr;
    QProgressBar* prgBar = nullptr;
    StatusLabel* lblStatus = nullptr;
};

// Where the worker's calls run on the window's thread. The call is handed over under a lock of
// our own as well as through Qt's queue, so the race checker sees the hand-over too.
class SyncTarget : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE void RunPending();

    std::recursive_mutex handover;
    const std::function<void()>* pending = nullptr;
};

class RunControl final : public CrawlHost {
public:
    RunControl(MainWindow& window, RunWidgets widgets);
    ~RunControl() override;
    RunControl(const RunControl&) = delete;
    RunControl& operator=(const RunControl&) = delete;

    // Outcome of the current or last run: 0 under way (or wrote rows), 1 nothing found, 2 cancelled,
    // 5 closing confirmed, 6 closing confirmed and the worker asked to stop, 9 site out of reach.
    int RunOutcome = 0;

    // Pauses after result and shop pages and the fetch limits; tests shorten them.
    int resultPauseMs = kResultPagePauseMs;
    int shopPauseMs = kShopPagePauseMs;
    FetchLimits fetchLimits{};

    const RunWidgets& Widgets() const { return widgets_; }

    // A worker exists (it may have reported its end and be about to return).
    bool WorkerExists() const { return thread_ != nullptr; }

    // Starts the worker of a run with these criteria; the folder stays locked until its end report.
    // A resumed run goes on from its journal, at the site address the run used.
    void Start(CrawlCriteria criteria, std::unique_ptr<FolderLock> folderLock,
               std::optional<ResumeState> resume = std::nullopt);
    // The close query while a run is under way: asks, and asks the run to stop. True when the
    // window may close at once (the run ended while the question was open).
    bool CloseDuringRun();
    // Stops a run that is still going, serving its calls until it has ended, and waits for its
    // thread. Used when the window goes.
    void Shutdown();

    // The end report has been handled and btnCancelClick runs for it.
    bool InEndReport() const { return inEndReport_; }
    const RunEnd& LastEnd() const { return lastEnd_; }

    // The busy cursor of a run.
    void SetBusyCursor();
    void RestoreCursor();

    // --- CrawlHost: all but Synchronize run on the window's thread.
    void Synchronize(const std::function<void(Database&)>& fn) override;
    void SyncInitProgress(int maximum) override;
    void SyncStepProgress() override;
    void SyncShowStatus(const std::string& text) override;
    void SyncReportEnd(const RunEnd& end) override;

private:
    // Waits for a worker that has reported its end.
    void JoinEnded();

    MainWindow& window_;
    RunWidgets widgets_;
    SyncTarget* target_; // owned by the window
    std::unique_ptr<HarvestWorker> thread_;
    std::unique_ptr<FolderLock> folderLock_;
    RunEnd lastEnd_;
    bool inEndReport_ = false;
    bool busyCursor_ = false;
    bool shuttingDown_ = false;
};

} // namespace zbg
