#include "shell/dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "shell/app_title.h"

namespace zbg {
namespace {

// openBoxes, when given, holds the box while it is shown.
QMessageBox::StandardButton ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                    const QString& caption, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton,
                                    std::vector<QPointer<QMessageBox>>* openBoxes = nullptr) {
    QMessageBox box(icon, caption, text, buttons, parent);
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
    return QFileDialog::getSaveFileName(parent, title, fileName, filter);
}

void QtDialogs::Exception(const QString& message) {
    ShowBox(QApplication::activeWindow(), QMessageBox::Critical, message, QString::fromUtf8(kAppTitle), QMessageBox::Ok,
            QMessageBox::Ok);
}

void QtDialogs::Attention(QWidget* window) {
    QApplication::beep();
    // 0: until the window comes to the foreground.
    QApplication::alert(window, 0);
}

void QtDialogs::OpenDocument(const QString& path) {
    // Straight to the desktop's handler, no shell in between.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace zbg
