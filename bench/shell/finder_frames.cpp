// The desktop's frames with two Finder windows, as the host drives them:
// `finder_frames FOLDER FRAMES [OTHER]` runs the start-up desktop with a
// second Finder, both showing FOLDER (the second OTHER when given), for
// FRAMES ticks, the pointer sweeping across them so every frame draws their
// content. It prints the CPU time the
// frames took and that time as a share of one core at the desktop's 30
// frames a second ("points"). finder_cpu.sh compares folders of 150,000 and
// of 100 entries with it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "gfx/framebuffer.h"
#include "gfx/input_state.h"
#include "shell/comp_state.h"

namespace {

double cpu_seconds() {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER FRAMES [OTHER]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const long frames = std::strtol(argv[2], nullptr, 10);
    // A home whose Finder folder is FOLDER: both windows start there.
    char home_tmpl[] = "/tmp/vantel_finder_frames_XXXXXX";
    const char* home = mkdtemp(home_tmpl);
    if (home == nullptr) return 1;
    const std::string workspace = std::string(home) + "/VantelOS";
    if (mkdir(workspace.c_str(), 0700) != 0 || symlink(folder.c_str(), (workspace + "/vantelc").c_str()) != 0) return 1;
    std::snprintf(shell_home, sizeof shell_home, "%s", home);
    fb_width = 1280;
    fb_height = 800;
    input_state_reset();
    comp_tick_reset();
    comp_init(&g_comp, 1280, 800);
    const int32_t second = comp_create_window(&g_comp, "Finder", 660, 80, 580, 420, APP_FINDER);
    if (CompWindow* w = comp_window_by_id(&g_comp, second); w != nullptr && argc == 4)
        std::snprintf(w->finder.path, sizeof w->finder.path, "%s", argv[3]);
    comp_set_enabled(1);
    const double t0 = cpu_seconds();
    for (long i = 0; i < frames; ++i) {
        // Over both windows' listings, back and forth.
        mouse_x = static_cast<int32_t>(300 + (i * 37) % 800);
        mouse_y = static_cast<int32_t>(200 + (i * 13) % 200);
        vantel_compositor_tick();
    }
    const double cpu = cpu_seconds() - t0;
    const double points = frames > 0 ? 100.0 * cpu / (static_cast<double>(frames) / 30.0) : 0.0;
    std::printf("frames %ld cpu_s %.4f points %.2f\n", frames, cpu, points);
    unlink((workspace + "/vantelc").c_str());
    rmdir(workspace.c_str());
    rmdir(home);
    return 0;
}
