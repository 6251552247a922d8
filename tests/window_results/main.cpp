// The found-files page, the results browser and the recovery dialog under a
// real display (run under xvfb-run -a), drawn from the shipped theme and
// scanning the corpus images with the real engine.
#include <cstdlib>
#include <filesystem>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "common/product_info.h"
#include "support/temp_folder.h"
#include "support/wx_test_main.h"

namespace {

class ThemeEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        EnsureImageSupport();
        ASSERT_EQ(LoadFace(GetFaceFilePath()), 0) << "no face file at " << GetFaceFilePath().utf8_str();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    // The page reads and keeps the person's settings (the naming of
    // copies): the run's own home, not the person's. Left for the next
    // clean /tmp, as the run leaves by _Exit.
    static TempFolder private_home;
    ::setenv("HOME", private_home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    testing::AddGlobalTestEnvironment(new ThemeEnvironment);
    return RunWxTests(argc, argv);
}
