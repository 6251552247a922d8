// The themed controls under a real display (run under xvfb-run -a), drawn
// from the theme the build ships.
#include <cstdio>

#include <wx/gdicmn.h>

#include "common/theme_store.h"
#include "common/image_util.h"
#include "common/product_info.h"
#include "support/wx_test_main.h"

namespace {

class ThemeEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // The tests place windows up to 930 x 640 on the screen and compare colours exactly.
        wxSize screen = wxGetDisplaySize();
        ASSERT_TRUE(screen.x >= 1000 && screen.y >= 700 && wxDisplayDepth() >= 24)
            << "needs a 24-bit screen of at least 1000 x 700: xvfb-run -a -s \"-screen 0 1280x1024x24\"";
        EnsureImageSupport();
        ASSERT_EQ(LoadFace(GetFaceFilePath()), 0) << "no face file at " << GetFaceFilePath().utf8_str();
    }
};

} // namespace

int main(int argc, char** argv)
{
    testing::AddGlobalTestEnvironment(new ThemeEnvironment);
    return RunWxTests(argc, argv);
}
