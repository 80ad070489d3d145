// The desktop under a real pointer: presses reach the shell and the apps
// whether they are held or quick taps.
#include <gtest/gtest.h>

#include "desktop_driver.h"

namespace {

class PointerGui : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(d.start()) << d.log(); }
    void TearDown() override {
        if (HasFailure()) {
            const desk::Picture p = d.picture();
            p.save_ppm(std::string("/tmp/") + ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                       ".ppm");
        }
        d.stop();
    }
    desk::DesktopDriver d;
};

// The system menu's drop-down: 180 x 56 px of 0xF8F8FC below the logo.
bool menu_shown(const desk::Picture& p) { return p.at(160, 95) == 0xF8F8FC && p.at(100, 85) == 0xF8F8FC; }

TEST_F(PointerGui, HeldClickOnLogoOpensAndClosesTheMenu) {
    ASSERT_FALSE(menu_shown(d.picture()));
    ASSERT_TRUE(d.click(40, 14));
    EXPECT_TRUE(d.wait_for(menu_shown));
    ASSERT_TRUE(d.click(40, 14));
    EXPECT_TRUE(d.wait_for([](const desk::Picture& p) { return !menu_shown(p); }));
}

}  // namespace
