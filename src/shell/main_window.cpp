/*
 * The program's main window: a fixed-size form whose controls sit at fixed pixel positions and are
 * then handed to AreaSelection, GenreTree and RunControl, which drive them while the window
 * forwards its signals to them. Every handler runs through Handle, so an exception that escapes it
 * goes to the dialogs' error display instead of the event loop. A show requested by code posts
 * UM_STARTUP; when the loop reaches it, the window offers the list fetch, loads the settings and
 * offers to resume, or, without a database, shows the setup box and ends the loop. Closing lets a
 * run under way decide; otherwise the settings are saved first.
 */
#include "shell/main_window.h"

#include <array>

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>

#include "common/messages.h"
#include "common/paths.h"
#include "common/text.h"
#include "criteria/area_selection.h"
#include "criteria/genre_tree.h"
#include "shell/app_title.h"
#include "shell/application.h"
#include "shell/dialogs.h"
#include "shell/run_control.h"
#include "store/database.h"
#include "taskbar/w7taskbar.h"
#include "widgets/controls.h"
#include "widgets/qt_text.h"

namespace zbg {
namespace {

// The window's fixed client size; the progress bar fills its full width along the bottom 18 pixels
// (top at 422 - 18 = 404).
constexpr int kClientWidth = 539;
constexpr int kClientHeight = 422;

// The size is set in pixels, so text stays the same size as the fixed pixel geometry of the
// controls.
QFont UiFont(int pixels) {
    QFont font;
    // The window's Japanese face first; IPAPGothic has the same metrics where it is missing.
    font.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic")});
    font.setPixelSize(pixels);
    return font;
}

// The widget is made a child of parent, so Qt deletes it with the window; the geometry is absolute
// because the window has no layout.
template <class Widget>
Widget* Place(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

} // namespace

// The folder is prepared before the Database object is made on its path; prepared_ keeps that
// result for the missing-database box in UMStartup. The controls must exist before the helpers,
// which take their pointers, and before ConnectHandlers and FormCreate, which use the helpers.
MainWindow::MainWindow(ProgramFolder folder, Dialogs& dialogs, const RunTuning& tuning, QWidget* parent)
    : QWidget(parent), folder_(std::move(folder)), dialogs_(dialogs), prepared_(folder_.Prepare()),
      db_(std::make_unique<Database>(folder_.Database())) {
    CreateControls();
    areas_ = std::make_unique<AreaSelection>(AreaControls{chkArea, cmbArea, clstArea});
    genres_ = std::make_unique<GenreTree>(GenreControls{chkItem, TreeView});
    // The run control sees the window only as its view.
    RunView& view = *this;
    run_ = std::make_unique<RunControl>(view, RunWidgets{btnAction, btnClear, btnCancel, prgBar, lblStatus}, tuning);
    ConnectHandlers();
    FormCreate();
}

// The body runs before the members and before QWidget deletes the child controls, so the run's
// thread is still working on live widgets.
MainWindow::~MainWindow() {
    // A run still going is stopped and its thread collected before the controls go.
    run_->Shutdown();
}

void MainWindow::CreateControls() {
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QString::fromUtf8(kAppTitle));
    // No maximize button: together with setFixedSize the window can't be resized.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    move(0, 0);
    setFont(UiFont(12));

    chkArea = Place<QCheckBox>(this, "chkArea", 9, 14, 136, 14);
    chkArea->setText(QStringLiteral(" 店舗地域選択 (&A)"));

    cmbArea = Place<QComboBox>(this, "cmbArea", 149, 10, 117, 20);
    cmbArea->setEditable(false);
    cmbArea->setMaxVisibleItems(20);
    // A list under the box, not one over it: Fusion's popup ignores the item count and grows to the screen.
    cmbArea->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
    cmbArea->setAccessibleName(QStringLiteral("都道府県"));

    clstArea = Place<QListWidget>(this, "clstArea", 6, 34, 260, 292);
    clstArea->setFont(UiFont(13));
    // With uniform item sizes, every row of the list is 16 pixels high.
    clstArea->setItemDelegate(new FixedRowDelegate(16, clstArea));
    clstArea->setUniformItemSizes(true);
    clstArea->setAttribute(Qt::WA_InputMethodEnabled, false);
    clstArea->setAccessibleName(QStringLiteral("店舗地域"));

    chkItem = Place<QCheckBox>(this, "chkItem", 276, 15, 150, 14);
    chkItem->setText(QStringLiteral(" 料理ジャンル選択 (&G)"));

    TreeView = Place<CheckTreeWidget>(this, "TreeView", 273, 34, 260, 292);
    TreeView->setFont(UiFont(13));
    TreeView->setColumnCount(1);
    TreeView->setHeaderHidden(true);
    TreeView->setIndentation(15);
    // Rows as high as the list's, so the check boxes of neighbouring nodes never touch.
    TreeView->setItemDelegate(new FixedRowDelegate(16, TreeView));
    TreeView->setUniformRowHeights(true);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView->setMouseTracking(true);
    TreeView->setAttribute(Qt::WA_InputMethodEnabled, false);
    TreeView->setAccessibleName(QStringLiteral("料理ジャンル"));
    // The selection stays visible when the tree loses the focus.
    QPalette treePalette = TreeView->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        treePalette.setColor(QPalette::Inactive, role, treePalette.color(QPalette::Active, role));
    }
    TreeView->setPalette(treePalette);

    txtWord = Place<QLineEdit>(this, "txtWord", 273, 346, 260, 20);
    // Qt counts UTF-16 units here; whether the text fits CP932 is checked separately by
    // KeywordFits.
    txtWord->setMaxLength(30);
    txtWord->installEventFilter(this);

    chkNotrep = Place<QCheckBox>(this, "chkNotrep", 273, 372, 230, 14);
    chkNotrep->setText(QStringLiteral(" 重複する店舗情報の出力は除く (&D)"));

    btnAction = Place<QPushButton>(this, "btnAction", 6, 330, 130, 28);
    btnAction->setText(QStringLiteral("取得開始 (&R)"));
    btnClear = Place<QPushButton>(this, "btnClear", 136, 330, 130, 28);
    btnClear->setText(QStringLiteral("クリア (&N)"));
    btnCancel = Place<QPushButton>(this, "btnCancel", 6, 359, 260, 28);
    btnCancel->setText(QStringLiteral("キャンセル (&C)"));
    // It starts disabled; only RunControl, which got it, turns it on.
    btnCancel->setEnabled(false);
    for (QPushButton* button : {btnAction, btnClear, btnCancel}) {
        // No button becomes the default, so Return never goes to a button that lacks the focus;
        // eventFilter handles Return and Enter instead.
        button->setAutoDefault(false);
        // Return and Enter press the focused button, as Space does.
        button->installEventFilter(this);
    }

    prgBar = Place<QProgressBar>(this, "prgBar", 0, kClientHeight - 18, kClientWidth, 18);
    prgBar->setTextVisible(false);
    prgBar->setValue(0);

    btnUpdateArea = Place<QPushButton>(this, "btnUpdateArea", 439, 14, 27, 17);
    btnUpdateArea->setText(QStringLiteral("ｴﾘｱ"));
    btnUpdateGunre = Place<QPushButton>(this, "btnUpdateGunre", 466, 14, 27, 17);
    btnUpdateGunre->setText(QStringLiteral("ｶﾃ"));
    // Hidden, disabled and outside the focus chain, so the user can't reach them; the lists are
    // refreshed through the window's actions.
    for (QPushButton* button : {btnUpdateArea, btnUpdateGunre}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setEnabled(false);
        button->setVisible(false);
    }

    lblStatus = Place<StatusLabel>(this, "lblStatus", 517, 391, 16, 12);
    lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblStatus->setText(QStringLiteral("　　"));

    spbCollapse = Place<QToolButton>(this, "spbCollapse", 502, 16, 15, 15);
    spbCollapse->setText(QStringLiteral("+"));
    spbCollapse->setProperty("Tag", 2);
    spbExpand = Place<QToolButton>(this, "spbExpand", 518, 16, 15, 15);
    spbExpand->setText(QStringLiteral("-"));
    spbExpand->setProperty("Tag", 1);
    for (QToolButton* button : {spbCollapse, spbExpand}) {
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(UiFont(20));
    }

    lblWord = Place<QLabel>(this, "lblWord", 276, 331, 120, 12);
    lblWord->setText(QStringLiteral("キーワード指定 (&K) :"));
    lblWord->setBuddy(txtWord);

    // The lists can be fetched again from the window's own menu; the window has no menu bar.
    actUpdateLists = new QAction(QStringLiteral("一覧を更新..."), this);
    actUpdateLists->setObjectName(QStringLiteral("actUpdateLists"));
    addAction(actUpdateLists);
    actSiteAddress = new QAction(QStringLiteral("サイトのアドレス..."), this);
    actSiteAddress->setObjectName(QStringLiteral("actSiteAddress"));
    addAction(actSiteAddress);
    // A right click on the window shows the two actions added above as its context menu.
    setContextMenuPolicy(Qt::ActionsContextMenu);

    const std::array<QWidget*, 10> tabOrder = {chkArea, cmbArea,   clstArea,  chkItem,  TreeView,
                                               txtWord, chkNotrep, btnAction, btnClear, btnCancel};
    // Chains each widget to the next: ten widgets give nine setTabOrder calls, from chkArea
    // through to btnCancel.
    for (std::size_t i = 1; i < tabOrder.size(); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
}

void MainWindow::ConnectHandlers() {
    // Each handler body runs inside Handle, so the helpers may throw without taking down the event
    // loop.
    connect(chkArea, &QCheckBox::toggled, this, [this] { Handle([this] { areas_->chkAreaClick(); }); });
    connect(cmbArea, &QComboBox::activated, this,
            [this] { Handle([this] { ShowIfFailed(dialogs_, areas_->cmbAreaClick()); }); });
    // Entries changed by code are changed with the list's signals blocked: what arrives here is
    // the user's toggle (a click on the box or the space bar).
    connect(clstArea, &QListWidget::itemChanged, this, [this] { Handle([this] { areas_->clstAreaClickCheck(); }); });
    connect(chkItem, &QCheckBox::toggled, this, [this] { Handle([this] { genres_->chkItemClick(); }); });
    // The tree's own signals feed GenreTree's pointer, button and key handlers; the position goes
    // to it unchanged.
    connect(TreeView, &CheckTreeWidget::pointerAt, this,
            [this](const QPoint& position) { Handle([this, position] { genres_->TreeViewMouseMove(position); }); });
    connect(TreeView, &CheckTreeWidget::buttonReleased, this,
            [this] { Handle([this] { genres_->TreeViewMouseDown(); }); });
    connect(TreeView, &CheckTreeWidget::keyReleased, this,
            [this](int key) { Handle([this, key] { genres_->TreeViewKeyUp(key); }); });
    for (QToolButton* button : {spbCollapse, spbExpand}) {
        connect(button, &QToolButton::clicked, this,
                [this, button] { Handle([this, button] { genres_->spbButtonClick(button); }); });
    }
    connect(btnClear, &QPushButton::clicked, this, [this] { Handle([this] { btnClearClick(); }); });
    connect(btnAction, &QPushButton::clicked, this, [this] { Handle([this] { btnActionClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { Handle([this] { btnCancelClick(); }); });
    connect(btnUpdateArea, &QPushButton::clicked, this, [this] { Handle([this] { btnUpdateAreaClick(); }); });
    connect(btnUpdateGunre, &QPushButton::clicked, this, [this] { Handle([this] { btnUpdateGunreClick(); }); });
    connect(actUpdateLists, &QAction::triggered, this, [this] { Handle([this] { actUpdateListsExecute(); }); });
    connect(actSiteAddress, &QAction::triggered, this, [this] { Handle([this] { actSiteAddressExecute(); }); });
}

// The area and genre selections write their parts first; then the window's own duplicate option
// and keyword are added, the keyword as UTF-8.
CrawlCriteria MainWindow::TakeCriteria() const {
    CrawlCriteria criteria;
    areas_->WriteCriteria(criteria);
    genres_->WriteCriteria(criteria);
    criteria.skipDuplicates = chkNotrep->isChecked();
    criteria.keyword = txtWord->text().toStdString();
    return criteria;
}

// The keyword is passed as UTF-8; the result says whether the text can be written in CP932.
bool MainWindow::KeywordFits() const {
    return FitsCp932(txtWord->text().toStdString());
}

void MainWindow::btnActionClick() {
    Run().StartClicked();
}

void MainWindow::btnCancelClick() {
    Run().Cancel();
}

// false for defaultNo: Yes is the default button. Cancelling the question leaves every control as
// it was.
void MainWindow::btnClearClick() {
    if (!Dlg().Question(this, QStringLiteral("設定した条件を初期化します。\nよろしいですか？"),
                        QStringLiteral("変更確認"), false)) {
        return;
    }
    txtWord->clear();
    chkNotrep->setChecked(false);
    genres_->Clear();
    // Last: the area list takes the focus.
    ShowIfFailed(dialogs_, areas_->Clear());
}

// The run buttons, bar and status label are left out: RunControl was given them and sets them
// itself.
void MainWindow::SetCriteriaEnabled(bool enabled) {
    for (QWidget* control : std::initializer_list<QWidget*>{cmbArea, chkArea, chkItem, chkNotrep, clstArea, TreeView,
                                                            spbCollapse, spbExpand, lblWord, txtWord}) {
        control->setEnabled(enabled);
    }
    // A refresh during a run would change the lists under it.
    actUpdateLists->setEnabled(enabled);
    actSiteAddress->setEnabled(enabled);
}

// catch (...) also takes exceptions that aren't std::exception; the handler's remaining steps are
// skipped, but the window goes on.
void MainWindow::Handle(const std::function<void()>& handler) {
    try {
        handler();
    } catch (...) {
        ShowException(dialogs_, std::current_exception());
    }
}

// Both flags are reset first, so an exception leaves them false. dbFound_ is set before the lists
// load, so a throw while loading still leads UMStartup down the database path.
void MainWindow::FormCreate() {
    Handle([this] {
        taskbarAvailable_ = false;
        dbFound_ = false;
        // The platform offers taskbar progress when a session bus can be reached.
        taskbarAvailable_ = InitializeTaskbarAPI();
        if (FileExists(folder_.Database())) {
            dbFound_ = true;
            areas_->UseDatabase(*db_);
            // The first statement opens the connection.
            ShowIfFailed(dialogs_, genres_->LoadDishTree(*db_));
        }
    });
}

// Posted, not called: the startup step runs only once the show has finished and the loop reaches
// the event, so its boxes appear over a visible window.
void MainWindow::FormShow() {
    QCoreApplication::postEvent(this, new QEvent(UM_STARTUP));
}

// A settings load that fails is shown and ends the step, so no resume is offered.
void MainWindow::UMStartup() {
    if (dbFound_) {
        // First the lists, so the saved checks apply to the lists the window goes on with.
        OfferListFetch();
        if (Result<void> loaded = LoadSettings(); !loaded) {
            ShowError(dialogs_, loaded.error());
            return;
        }
        Run().OfferResume();
        return;
    }
    dialogs_.Information(this, FromUtf8(DatabaseMissingMessage(prepared_)), FromUtf8(messages::kSetupErrorCaption));
    // Ends the message loop without closing the window: no settings are written.
    QCoreApplication::exit(0);
}

// While a run is under way, the settings are not saved here; CloseDuringRun alone gives the
// answer.
void MainWindow::FormCloseQuery(bool& canClose) {
    if (Run().ClosingAsks()) {
        // A run is under way: it decides itself when the window may go.
        canClose = Run().CloseDuringRun();
        return;
    }
    SaveSettings();
    canClose = true;
}

// UM_STARTUP is handled here and consumed; every other event goes on to QWidget.
bool MainWindow::event(QEvent* event) {
    if (event->type() == UM_STARTUP) {
        Handle([this] { UMStartup(); });
        return true;
    }
    return QWidget::event(event);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window restored from the taskbar is shown by the system; that is not a new start.
    if (!event->spontaneous()) {
        FormShow();
    }
}

// canClose starts true: if FormCloseQuery throws, Handle shows the error and the window still
// closes.
void MainWindow::closeEvent(QCloseEvent* event) {
    bool canClose = true;
    Handle([this, &canClose] { FormCloseQuery(canClose); });
    if (canClose) {
        event->accept();
    } else {
        event->ignore();
    }
}

// The filter is installed on txtWord and the three run buttons; other events fall through to
// QWidget's filter.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // A double click in the keyword box selects all of its text.
    if (watched == txtWord && event->type() == QEvent::MouseButtonDblClick) {
        txtWord->selectAll();
        return true;
    }
    if (event->type() == QEvent::KeyPress && (watched == btnAction || watched == btnClear || watched == btnCancel)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked off, so the keypad's Enter counts as a plain Enter;
        // Shift+Return, for example, is not taken.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        auto* button = static_cast<QPushButton*>(watched);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier &&
            button->isEnabled()) {
            // A held key's auto-repeats are consumed without clicking, so holding Return presses
            // the button once; a disabled button lets the key pass on.
            if (!key->isAutoRepeat()) {
                button->click();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zbg
