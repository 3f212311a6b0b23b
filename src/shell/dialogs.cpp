#include "shell/dialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTreeView>
#include <QUrl>

#include "shell/app_title.h"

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

// openBoxes, when given, holds the box while it is shown.
QMessageBox::StandardButton ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                    const QString& caption, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton,
                                    std::vector<QPointer<QMessageBox>>* openBoxes = nullptr) {
    QMessageBox box(icon, caption, text, buttons, BoxParent(parent));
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

QString QtDialogs::SaveFileName(QWidget* parent, const QString& title, const QString& filter, const QString& fileName) {
    // The overwrite prompt is on by default; there is no read-only box.
    QFileDialog dialog(BoxParent(parent), title, fileName, filter);
    dialog.setObjectName(QStringLiteral("dlgSave"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Both take effect on Qt's own dialog only; a dialog of the desktop's speaks its language.
    JapaneseFileTypes types;
    dialog.setIconProvider(&types);
    dialog.setProxyModel(new JapaneseFileDetails(&dialog));
    for (QTreeView* view : dialog.findChildren<QTreeView*>()) {
        // The name takes what the other columns leave; they are as wide as what they show.
        view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

void QtDialogs::Exception(const QString& message) {
    ShowBox(nullptr, QMessageBox::Critical, message, QString::fromUtf8(kAppTitle), QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::Attention(QWidget* window) {
    QApplication::beep();
    // 0: until the window comes to the foreground.
    QApplication::alert(window, 0);
}

bool QtDialogs::OpenDocument(const QString& path) {
    if (!DesktopHasApplicationFor(path)) {
        return false;
    }
    // Straight to the desktop's handler, no shell in between.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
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
