// `vantelc test`: the headless desktop self-test. Draws into the in-memory
// framebuffer only, so it needs no display.
#include <cstdio>
#include <cstring>

#include "gfx/framebuffer.h"
#include "shell/comp_state.h"
#include "shell/selftest/selftest.h"
#include "toolchain/handovers.h"

int launch_selftest() {
    // The drawing primitives clip to fb_height as well as fb_width, so both
    // are set: with the height left at 0 nothing would be drawn.
    fb_width = SELFTEST_W;
    fb_height = SELFTEST_H;
    std::memset(fb_rgb, 0, sizeof fb_rgb);
    comp_init(&g_comp, SELFTEST_W, SELFTEST_H);
    std::fprintf(stderr, "[TEST] VantelOS 컴포지터 헤드리스 테스트\n");

    SelfTest t;
    selftest_desktop_start(t);
    selftest_app_clicks(t);
    selftest_picture(t);
    selftest_history_and_snap(t);
    selftest_slider(t);
    selftest_browser_and_open(t);
    selftest_checkbox(t);
    selftest_terminal_commands(t);
    selftest_themes(t);

    std::fprintf(stderr, "\n[결과] %d PASS, %d FAIL (총 %d)\n", t.passes, t.failures, t.passes + t.failures);
    return t.failures == 0 ? 0 : 1;
}
