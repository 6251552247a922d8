// The window tests run in a toolkit application under Xvfb. Every test
// process gets a home and a temporary folder of its own, so the language
// file, the user data folder and scratch folders never touch the real ones.
//
// The same program, started with NORVANE_STARTUP_CHILD set, starts the real
// application object instead (see startup_test.cpp).
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "common/product_info.h"
#include "startup_child.h"
#include "support/temp_folder.h"
#include "support/wx_test_main.h"

namespace {

class WindowTestEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        EnsureImageSupport();
        LoadFace(GetFaceFilePath());
    }
};

}  // namespace

int main(int argc, char** argv)
{
    if (std::getenv("NORVANE_STARTUP_CHILD"))
        return RunStartupChild(argc, argv);
    // Leaves by _Exit: the folder is removed by the next run's clean /tmp, not here.
    static TempFolder private_home;
    std::filesystem::create_directories(private_home / "tmp");
    ::setenv("HOME", private_home.path().c_str(), 1);
    ::setenv("TMPDIR", (private_home / "tmp").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    testing::AddGlobalTestEnvironment(new WindowTestEnvironment);
    return RunWxTests(argc, argv);
}
