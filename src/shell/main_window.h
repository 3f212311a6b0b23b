#pragma once

// MainWindow: the one window of the program. It creates its controls (each named by its objectName)
// and keeps them to itself; the area selection and the genre tree (src/criteria) and the run control
// each work a part of them. Handlers are named after the control and the event; the settings file is
// settings.cpp.

#include <functional>
#include <memory>
#include <string>

#include <QEvent>
#include <QWidget>

#include "common/program_folder.h"
#include "common/result.h"
#include "harvest/crawl_criteria.h"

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
class FolderLock;
class OutputLock;
class Dialogs;
class RunControl;
class CheckTreeWidget;
class StatusLabel;

// Posted by the window to itself when it is first shown.
inline constexpr QEvent::Type UM_STARTUP = static_cast<QEvent::Type>(QEvent::User + 100);

class MainWindow : public QWidget {
    Q_OBJECT

public:
    MainWindow(ProgramFolder folder, Dialogs& dialogs, QWidget* parent = nullptr);
    ~MainWindow() override;

    // --- Run state
    bool TaskbarAvailable = false; // taskbar progress is usable

    // --- Window state
    bool DbFound = false;

    const ProgramFolder& Folder() const { return folder_; }
    Database& Db() { return *db_; }
    Dialogs& Dlg() { return dialogs_; }

    // --- Life cycle
    void FormCreate();
    void FormShow();
    void UMStartup();
    void FormCloseQuery(bool& canClose);

    // --- Settings file
    Result<void> LoadSettings();
    void SaveSettings();
    // The output file of the last run this window started (empty when none is known), and setting it.
    std::string RememberedOutput() const;
    void RememberOutput(const std::string& path);
    // The folder of the last file chosen in the save dialog (empty when none is known), and setting it.
    std::string RememberedFolder() const;
    void RememberFolder(const std::string& folder);

    // --- The search criteria (src/criteria)
    AreaSelection& Areas() { return *areas_; }
    GenreTree& Genres() { return *genres_; }
    void btnClearClick();

    // --- What a run takes from the window
    // The criteria as the controls show them now; the output path is the caller's.
    CrawlCriteria TakeCriteria() const;
    // False when the keyword holds a character CP932 cannot: it would reach the site as '?'.
    bool KeywordFits() const;
    // Switches the criteria controls on or off.
    void SetCriteriaEnabled(bool enabled);

    // --- Run control (run_control.cpp)
    void btnActionClick();
    void btnCancelClick();
    RunControl& Run() { return *run_; }
    // At start: offers to continue the last run when its journal is still there.
    void OfferResume();
    // The question whether to continue the unfinished run of a file; true for Yes.
    bool AskResume();
    // Continues the run whose journal lies beside outputPath, with the journal's criteria; the
    // folder's and the output's locks are taken here when none is given.
    void ResumeRun(const std::string& outputPath, std::unique_ptr<FolderLock> folderLock,
                   std::unique_ptr<OutputLock> outputLock);

    // --- The master lists fetched from the site (master_refresh.cpp)
    // The database lists no sub-area or no genre, as the delivered one.
    Result<bool> ListsMissing();
    // At start, when the lists are missing: asks whether to fetch them and does on Yes.
    void OfferListFetch();
    // The context menu's "一覧を更新...": asks for the site's address when none is set, fetches both
    // lists and shows them; refused during a run.
    void actUpdateListsExecute();
    // The context menu's "サイトのアドレス...": the address dialog with the address set now; both
    // lists come from the address given, or nothing changes. Refused during a run.
    void actSiteAddressExecute();
    // The hidden buttons do what the context menu does.
    void btnUpdateAreaClick();
    void btnUpdateGunreClick();

    // Runs a handler; an exception that escapes it goes to the general error display.
    void Handle(const std::function<void()>& handler);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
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
    std::unique_ptr<Database> db_;
    std::unique_ptr<AreaSelection> areas_;
    std::unique_ptr<GenreTree> genres_;
    std::unique_ptr<RunControl> run_;
};

} // namespace zbg
