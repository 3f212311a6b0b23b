#pragma once

// MainWindow: the one window of the program. It creates its controls (each named by its objectName)
// and keeps them to itself; the area selection and the genre tree (src/criteria) and the run control
// each work a part of them, the run control through the window's RunView. Handlers are named after the control and the
// event; the settings file is settings.cpp.

#include <functional>
#include <memory>
#include <string>

#include <QEvent>
#include <QWidget>

#include "common/program_folder.h"
#include "common/result.h"
#include "harvest/crawl_criteria.h"
#include "shell/run_tuning.h"
#include "shell/run_view.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace zbg {

class AreaSelection;
class Database;
class GenreTree;
class Dialogs;
class RunControl;
class CheckTreeWidget;
class StatusLabel;

// Posted by the window to itself when it is first shown.
inline constexpr QEvent::Type UM_STARTUP = static_cast<QEvent::Type>(QEvent::User + 100);

class MainWindow : public QWidget, private RunView {
    Q_OBJECT

public:
    // tuning: the program's own pauses, fetch limits and clock unless a test gives its own.
    MainWindow(ProgramFolder folder, Dialogs& dialogs, const RunTuning& tuning = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- What the window found at its start
    // Taskbar progress is usable.
    bool TaskbarAvailable() const override { return taskbarAvailable_; }

    // --- Its parts
    Database& Db() override { return *db_; }
    // Tests only: which node a release of the mouse button acts on, which no control shows.
    const GenreTree& Genres() const { return *genres_; }
    RunControl& Run() { return *run_; }
    CrawlCriteria TakeCriteria() const override;

    // --- Handlers, named after the control and the event
    // The run (run_control.h): each forwards to the run control.
    void btnActionClick();
    void btnCancelClick();
    void btnClearClick();
    // The master lists fetched from the site (master_refresh.cpp). The context menu's "一覧を更新...":
    // asks for the site's address when none is set, fetches both lists and shows them; refused
    // during a run.
    void actUpdateListsExecute();
    // The context menu's "サイトのアドレス...": the address dialog with the address set now; both
    // lists come from the address given, or nothing changes. Refused during a run.
    void actSiteAddressExecute();
    // The hidden buttons do what the context menu does.
    void btnUpdateAreaClick();
    void btnUpdateGunreClick();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // --- Life cycle
    void FormCreate();
    void FormShow();
    void UMStartup();
    void FormCloseQuery(bool& canClose);

    // --- RunView, and the settings file (settings.cpp)
    QWidget& Window() override { return *this; }
    Dialogs& Dlg() override { return dialogs_; }
    const ProgramFolder& Folder() const override { return folder_; }
    bool KeywordFits() const override;
    void SetCriteriaEnabled(bool enabled) override;
    Result<void> LoadSettings();
    void SaveSettings() override;
    std::string RememberedOutput() const override;
    void RememberOutput(const std::string& path) override;
    std::string RememberedFolder() const override;
    void RememberFolder(const std::string& folder) override;
    OutputKind RememberedKind() const override;
    void RememberKind(OutputKind kind) override;
    void Handle(const std::function<void()>& handler) override;

    // --- The master lists (master_refresh.cpp)
    // The database lists no sub-area or no genre, as the delivered one.
    Result<bool> ListsMissing();
    // At start, when the lists are missing: asks whether to fetch them and does on Yes.
    void OfferListFetch();

    void CreateControls();
    void ConnectHandlers();
    // Reads both lists from the database again, keeping the checks of the entries and nodes that
    // are still there.
    void ReloadLists();

    // Controls, in tab order
    QCheckBox* chkArea = nullptr;
    QComboBox* cmbArea = nullptr;
    QListWidget* clstArea = nullptr;
    QCheckBox* chkItem = nullptr;
    CheckTreeWidget* TreeView = nullptr;
    QLineEdit* txtWord = nullptr;
    QCheckBox* chkNotrep = nullptr;
    QPushButton* btnAction = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnCancel = nullptr;
    QProgressBar* prgBar = nullptr;
    QPushButton* btnUpdateArea = nullptr;
    QPushButton* btnUpdateGunre = nullptr;
    StatusLabel* lblStatus = nullptr;
    QToolButton* spbCollapse = nullptr;
    QToolButton* spbExpand = nullptr;
    QLabel* lblWord = nullptr;
    QAction* actUpdateLists = nullptr;
    QAction* actSiteAddress = nullptr;

    ProgramFolder folder_;
    Dialogs& dialogs_;
    // Done before the lists are opened; a failure names the path for the missing-database box.
    const Result<void> prepared_;
    bool taskbarAvailable_ = false;
    bool dbFound_ = false;
    std::unique_ptr<Database> db_;
    std::unique_ptr<AreaSelection> areas_;
    std::unique_ptr<GenreTree> genres_;
    std::unique_ptr<RunControl> run_;
};

} // namespace zbg
