// The window as the program runs it (SIGTERM caught, the window closed on it, the application's
// loop), for a program folder given as its one argument, in a process of its own. Every question
// is answered Yes at the dialog seam, so that it goes on by itself: with no lists in its database
// it starts their fetch at once. Each box it shows is a line on standard output.

#include <cstdio>
#include <exception>
#include <functional>

#include "common/program_folder.h"
#include "shell/application.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/termination.h"

namespace {

class YesDialogs : public zbg::Dialogs {
public:
    void Message(QWidget*, const QString& text) override { Say("message", text); }
    void Information(QWidget*, const QString& text, const QString&) override { Say("information", text); }
    bool Question(QWidget*, const QString& text, const QString&, bool) override {
        Say("question", text);
        return true;
    }
    void DismissQuestions() override {}
    zbg::SaveChoice SaveFileName(QWidget*, const QString&, const QString&, zbg::OutputKind) override { return {}; }
    void Exception(const QString& message) override { Say("exception", message); }
    void Attention(QWidget*) override {}
    void OpenDocument(const QString& path, QObject*, std::function<void()>) override { Say("open", path); }

private:
    static void Say(const char* kind, const QString& text) {
        std::printf("%s: %s\n", kind, text.toUtf8().constData());
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv) {
    zbg::CatchTermination();
    if (argc < 2) {
        return 2;
    }
    const zbg::ProgramFolder folder(argv[1]);
    YesDialogs dialogs;
    zbg::Application app(argc, argv, dialogs);
    try {
        zbg::MainWindow window(folder, dialogs);
        const zbg::CloseOnTermination termination(window);
        window.show();
        zbg::Application::exec();
    } catch (...) {
        zbg::ShowException(dialogs, std::current_exception());
        return 1;
    }
    return 0;
}
