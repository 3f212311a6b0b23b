#include "shell/dialogs.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include "shell/app_title.h"
#include "shell/output_types.h"

namespace zbg {
namespace {

// The window a box stands over: the parent given, else the modal dialog in front, the active window
// or the program's visible window, so that no box opens alone in the middle of the screen.
QWidget* BoxParent(QWidget* parent) {
    if (parent != nullptr) {
        return parent;
    }
    if (QWidget* modal = QApplication::activeModalWidget()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    for (QWidget* topLevel : QApplication::topLevelWidgets()) {
        if (topLevel->isVisible() && topLevel->isWindow() && topLevel->windowType() != Qt::Popup) {
            return topLevel;
        }
    }
    return nullptr;
}

// Type names in Japanese: Qt's Japanese translation has none for the save dialog's type column.
class JapaneseFileTypes : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (info.isRoot()) {
            return QStringLiteral("ドライブ");
        }
        if (info.isDir()) {
            return QStringLiteral("フォルダー");
        }
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("ファイル") : suffix.toUpper() + QStringLiteral(" ファイル");
    }
};

// Sizes and times in Japanese whatever the desktop's language: the file model writes them in the
// system's.
class JapaneseFileDetails : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    static constexpr int kSizeColumn = 1;
    static constexpr int kTimeColumn = 3;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || files == nullptr || !index.isValid()) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex source = mapToSource(index);
        const QLocale japanese(QLocale::Japanese, QLocale::Japan);
        if (index.column() == kSizeColumn && !files->isDir(source)) {
            return japanese.formattedDataSize(files->size(source), 1, QLocale::DataSizeTraditionalFormat);
        }
        if (index.column() == kTimeColumn) {
            const QDateTime modified = files->lastModified(source);
            return modified.isValid() ? japanese.toString(modified, QLocale::ShortFormat) : QString();
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// The width a caption needs in the title bar: its text in the title's face, bold as many desktops
// draw it, beside the window's icon and its buttons.
int CaptionWidth(const QWidget& window, const QString& caption) {
    QFont title = QApplication::font("QMdiSubWindowTitleBar");
    title.setBold(true);
    const int bar = window.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &window);
    return QFontMetrics(title).horizontalAdvance(caption) + 4 * bar;
}

// Qt's box sizes itself as it is shown, and stands over its parent only roughly (it guesses the
// frames of windows the desktop has not framed yet): it is made at least as wide as its caption
// needs and centred over the parent. It stays centred while the parent's window moves, as a window just
// put on the screen may still do when its frame comes.
class Box : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        // A row as wide as the caption needs: the box's own sizing, which it does again whenever
        // its layout changes, keeps to it.
        auto* grid = qobject_cast<QGridLayout*>(layout());
        if (!captionRow_ && grid != nullptr) {
            grid->addItem(new QSpacerItem(CaptionWidth(*this, windowTitle()), 0, QSizePolicy::Fixed), grid->rowCount(),
                          0, 1, grid->columnCount());
            captionRow_ = true;
        }
        QMessageBox::showEvent(event);
        if (event->spontaneous()) {
            return;
        }
        CentreOver(*this, parentWidget());
        if (parentWidget() != nullptr) {
            parentWidget()->window()->installEventFilter(this);
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Move && isVisible() && parentWidget() != nullptr &&
            watched == parentWidget()->window()) {
            CentreOver(*this, parentWidget());
        }
        return QMessageBox::eventFilter(watched, event);
    }

private:
    bool captionRow_ = false;
};

// openBoxes, when given, holds the box while it is shown.
QMessageBox::StandardButton ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                    const QString& caption, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton,
                                    std::vector<QPointer<QMessageBox>>* openBoxes = nullptr) {
    Box box(icon, caption, text, buttons, BoxParent(parent));
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setDefaultButton(defaultButton);
    if (openBoxes == nullptr) {
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }
    openBoxes->emplace_back(&box);
    const auto answer = static_cast<QMessageBox::StandardButton>(box.exec());
    std::erase_if(*openBoxes, [&box](const QPointer<QMessageBox>& shown) { return shown.data() == &box; });
    return answer;
}

} // namespace

void CentreOver(QWidget& window, const QWidget* over) {
    if (over == nullptr) {
        return;
    }
    const QWidget* main = over->window();
    const QRect client = main->geometry();
    QPoint target(client.x() + (client.width() - window.width()) / 2,
                  client.y() + (client.height() - window.height()) / 2);
    // Whole on the screen, its frame taken to be as the main window's.
    const QPoint edges = client.topLeft() - main->frameGeometry().topLeft();
    if (const QScreen* screen = main->screen()) {
        const QRect area = screen->availableGeometry();
        target.setX(std::max(area.x() + edges.x(), std::min(target.x(), area.x() + area.width() - window.width())));
        target.setY(std::max(area.y() + edges.y(), std::min(target.y(), area.y() + area.height() - window.height())));
    }
    // move() places the frame, or the window itself before the desktop has framed it: the window
    // is moved by what its client area lacks.
    window.move(window.pos() + (target - window.geometry().topLeft()));
}

void QtDialogs::Message(QWidget* parent, const QString& text) {
    ShowBox(parent, QMessageBox::NoIcon, text, QString::fromUtf8(kAppTitle), QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::Information(QWidget* parent, const QString& text, const QString& caption) {
    ShowBox(parent, QMessageBox::Information, text, caption, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::Question(QWidget* parent, const QString& text, const QString& caption, bool defaultNo) {
    return ShowBox(parent, QMessageBox::Question, text, caption, QMessageBox::Yes | QMessageBox::No,
                   defaultNo ? QMessageBox::No : QMessageBox::Yes, &openQuestions_) == QMessageBox::Yes;
}

void QtDialogs::DismissQuestions() {
    for (const QPointer<QMessageBox>& box : openQuestions_) {
        if (box) {
            box->done(QMessageBox::No);
        }
    }
}

SaveChoice QtDialogs::SaveFileName(QWidget* parent, const QString& title, const QString& fileName, OutputKind kind) {
    QStringList types;
    for (const OutputKind each : kOutputKinds) {
        types << OutputTypeFilter(each);
    }
    // The overwrite prompt is on by default; there is no read-only box.
    QFileDialog dialog(BoxParent(parent), title, fileName);
    dialog.setObjectName(QStringLiteral("dlgSave"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(types);
    dialog.selectNameFilter(OutputTypeFilter(kind));
    // Qt's own dialog swaps the extension itself; a dialog of the desktop's may not.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& type) {
        const std::optional<OutputKind> picked = KindOfFilter(type);
        const QStringList files = dialog.selectedFiles();
        if (!picked || files.isEmpty() || QFileInfo(files.constFirst()).isDir()) {
            return;
        }
        const QString name = QFileInfo(files.constFirst()).fileName();
        if (const QString renamed = NameForKind(name, *picked); renamed != name) {
            dialog.selectFile(renamed);
        }
    });
    // Both take effect on Qt's own dialog only; a dialog of the desktop's speaks its language.
    JapaneseFileTypes fileTypes;
    dialog.setIconProvider(&fileTypes);
    dialog.setProxyModel(new JapaneseFileDetails(&dialog));
    for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
        // The name takes what the other columns leave; they are as wide as what they show.
        view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return {dialog.selectedFiles().constFirst(), KindOfFilter(dialog.selectedNameFilter()).value_or(kind)};
}

void QtDialogs::Exception(const QString& message) {
    ShowBox(nullptr, QMessageBox::Critical, message, QString::fromUtf8(kAppTitle), QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::Attention(QWidget* window) {
    QApplication::beep();
    // 0: until the window comes to the foreground.
    QApplication::alert(window, 0);
}

void QtDialogs::OpenDocument(const QString& path, QObject* context, std::function<void()> notOpened) {
    if (!DesktopHasApplicationFor(path)) {
        notOpened();
        return;
    }
    LaunchDocument(path, launchGrace_, context, [notOpened = std::move(notOpened)](bool started) {
        if (!started) {
            notOpened();
        }
    });
}

namespace {

// What a launcher's watch tells its caller, once.
struct LaunchWatch {
    QPointer<QObject> context;
    std::function<void(bool)> started;
    bool told = false;

    void Tell(bool launched) {
        if (told || !context) {
            told = true;
            return;
        }
        told = true;
        // From the event loop, not from the process's signal: the answer may open a box.
        QMetaObject::invokeMethod(
            context.data(), [report = started, launched] { report(launched); }, Qt::QueuedConnection);
    }
};

} // namespace

void LaunchDocument(const QString& path, std::chrono::milliseconds grace, QObject* context,
                    std::function<void(bool started)> started) {
    auto watch = std::make_shared<LaunchWatch>(LaunchWatch{context, std::move(started)});
    const QString launcher = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (launcher.isEmpty()) {
        watch->Tell(false);
        return;
    }
    // No parent: the launcher outlives the window when it must (a QProcess that goes kills its
    // process), and goes itself once its process has ended.
    auto* process = new QProcess;
    process->setProgram(launcher);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    // What it says goes where the program's own messages go, as with any program it starts.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, process, [process, watch](int code, QProcess::ExitStatus status) {
        watch->Tell(status == QProcess::NormalExit && code == 0);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, watch](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            watch->Tell(false);
            process->deleteLater();
        }
    });
    auto* graceTimer = new QTimer(process);
    graceTimer->setSingleShot(true);
    QObject::connect(graceTimer, &QTimer::timeout, process, [watch] { watch->Tell(true); });
    process->start();
    graceTimer->start(grace);
}

bool DesktopHasApplicationFor(const QString& path) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (tool.isEmpty()) {
        return true;
    }
    // xdg-mime's own answer, empty when it has none.
    const auto ask = [&tool](const QStringList& arguments) {
        QProcess query;
        query.start(tool, arguments);
        if (!query.waitForFinished(5000)) {
            query.kill();
            query.waitForFinished();
            return QString();
        }
        if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) {
            return QString();
        }
        return QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
    };
    // The type as xdg-open finds it on this desktop (by name or by content), then its application:
    // each desktop's lookup behind xdg-mime falls back to the types it is a kind of exactly when
    // that desktop's opener does.
    QString type = ask({QStringLiteral("query"), QStringLiteral("filetype"), path}).section(QLatin1Char(';'), 0, 0);
    if (type.isEmpty()) {
        type = QMimeDatabase().mimeTypeForFile(path).name();
    }
    return !ask({QStringLiteral("query"), QStringLiteral("default"), type.trimmed()}).isEmpty();
}

} // namespace zbg
