// The entry point: one instance per user, the application object, the main window.

#include <exception>

#include "common/program_folder.h"
#include "shell/app_title.h"
#include "shell/application.h"
#include "shell/dialogs.h"
#include "shell/main_window.h"
#include "shell/screen_check.h"
#include "shell/single_instance.h"
#include "taskbar/w7taskbar.h"

int main(int argc, char** argv) {
    if (zbg::NoScreenGiven(argc, argv)) {
        zbg::EndWithoutScreen();
    }
    const zbg::SingleInstanceGuard guard("Zunbero_Search");
    if (guard.AnotherInstanceRunning()) {
        return 1;
    }
    zbg::QtDialogs dialogs;
    zbg::ScreenStartWatch watch;
    zbg::Application app(argc, argv, dialogs);
    watch.Started();
    try {
        zbg::MainWindow window(zbg::ProgramFolder::OfExecutable(), dialogs);
        window.show();
        zbg::Application::exec();
    } catch (...) {
        zbg::ShowException(dialogs, std::current_exception());
    }
    zbg::ReleaseTaskbarAPI();
    return 0;
}
