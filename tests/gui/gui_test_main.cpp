// The window tests share one application object: ours, so its general error display is tested.

#include <gtest/gtest.h>

#include "shell/application.h"
#include "shell/dialogs.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) {
        return RUN_ALL_TESTS();
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    zbg::QtDialogs dialogs;
    zbg::Application app(argc, argv, dialogs);
    return RUN_ALL_TESTS();
}
