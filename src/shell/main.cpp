// The entry point: one instance per user (a second start brings the first one's window to the
// front), the application object, the main window.

#include <exception>
#include <memory>
#include <string>

#include <QTranslator>

#include "common/program_folder.h"
#include "shell/app_title.h"
#include "shell/application.h"
#include "shell/desktop_setup.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/raise_listener.h"
#include "shell/screen_check.h"
#include "shell/single_instance.h"
#include "shell/termination.h"
#include "taskbar/w7taskbar.h"

int main(int argc, char** argv) {
    // Before anything that takes a while: a SIGTERM from then on ends the program in order.
    zbg::CatchTermination();
    if (zbg::NoScreenGiven(argc, argv)) {
        zbg::EndWithoutScreen();
    }
    const std::string instance = "Zunbero_Search";
    const zbg::SingleInstanceGuard guard(instance);
    if (guard.AnotherInstanceRunning()) {
        zbg::AskToRaise(zbg::SingleInstanceGuard::RaisePath(instance));
        return 1;
    }
    zbg::QtDialogs dialogs;
    zbg::ScreenStartWatch watch;
    zbg::Application app(argc, argv, dialogs);
    watch.Started();
    const std::unique_ptr<QTranslator> translation = zbg::LoadStandardTranslation();
    // The window prepares the folder: its missing-database box names the path that failed.
    zbg::ProgramFolder folder = zbg::ProgramFolder::OfExecutable();
    zbg::SetProgramIcon();
    // Only the lock's holder owns the raise socket beside it.
    std::unique_ptr<zbg::RaiseListener> raise;
    if (guard.Held()) {
        raise = std::make_unique<zbg::RaiseListener>(zbg::SingleInstanceGuard::RaisePath(instance),
                                                     &zbg::RaiseProgramWindow);
    }
    try {
        zbg::MainWindow window(folder, dialogs);
        const zbg::CloseOnTermination termination(window);
        window.show();
        zbg::Application::exec();
    } catch (...) {
        zbg::ShowException(dialogs, std::current_exception());
    }
    zbg::ReleaseTaskbarAPI();
    return 0;
}
