// What one note window costs the main loop: the GTK window layer makes N
// note windows one after another, each with a short text, and for each one
// measures the thread's CPU time and the wall time of making it, of the main
// loop's work until it is drawn (its first frame), and of the longest single
// turn of the loop meanwhile, which is how long a key could have to wait.
// Medians and the 90th percentile per window.
// Needs an X server:
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/sticky_window_cost [windows=50]
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/gtk/gtk_window_layer.h"

namespace {

double now_ms(clockid_t clock) {
    timespec t;
    clock_gettime(clock, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

class Events final : public wl::WindowEvents {
public:
    int draws = 0;
    void on_press(void*, const wl::Press&) override {}
    void on_motion(void*, int, int) override {}
    void on_release(void*) override {}
    void on_text_changed(void*) override {}
    void on_close_request(void*) override {}
    void on_resized(void*, int, int) override {}
    void on_text_click(void*, int) override {}
    void paint(void*, int w, int h, std::vector<wl::PaintOp>* ops) override {
        ++draws;
        wl::PaintOp fill;
        fill.right = w;
        fill.bottom = h;
        fill.fill = {255, 235, 150};
        ops->push_back(fill);
    }
};

struct Sample {
    double create_cpu, create_wall, frame_cpu, frame_wall, turn_cpu, turn_wall;
};

// The longest turn of the main loop since the last reset: the time between
// leaving poll() and entering it again.
GPollFunc g_real_poll;
double g_left_wall = 0, g_left_cpu = 0, g_turn_wall = 0, g_turn_cpu = 0;
gint timed_poll(GPollFD* fds, guint n, gint timeout) {
    g_turn_wall = std::max(g_turn_wall, now_ms(CLOCK_MONOTONIC) - g_left_wall);
    g_turn_cpu = std::max(g_turn_cpu, now_ms(CLOCK_THREAD_CPUTIME_ID) - g_left_cpu);
    gint r = g_real_poll(fds, n, timeout);
    g_left_wall = now_ms(CLOCK_MONOTONIC);
    g_left_cpu = now_ms(CLOCK_THREAD_CPUTIME_ID);
    return r;
}

double pct(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
}

}  // namespace

int main(int argc, char** argv) {
    int n = argc > 1 ? std::atoi(argv[1]) : 50;
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(&argc, &argv) || n < 1) {
        std::fprintf(stderr, "usage: %s [windows=50] (needs an X display)\n", argv[0]);
        return argc > 1 ? 2 : 0;
    }
    wl::GtkWindowLayer layer;
    Events events;
    layer.set_events(&events);
    // Settle start-up work (fonts, theme) with one window that is not counted.
    std::vector<void*> wins{layer.window_create({0, 0, 260, 220}, true)};
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);

    g_real_poll = g_main_context_get_poll_func(nullptr);
    g_main_context_set_poll_func(nullptr, timed_poll);
    std::vector<Sample> samples;
    for (int i = 0; i < n; ++i) {
        Sample s;
        double w0 = now_ms(CLOCK_MONOTONIC), c0 = now_ms(CLOCK_THREAD_CPUTIME_ID);
        wl::Rect r{830, 490, 200, 100};
        void* win = layer.window_create(r, false);
        layer.text_placeholder(win, "");
        layer.text_area_place(win, true, {4, 28, r.w - 8, r.h - 32});
        layer.text_set(win, "item " + std::to_string(i));
        double w1 = now_ms(CLOCK_MONOTONIC), c1 = now_ms(CLOCK_THREAD_CPUTIME_ID);
        int draws = events.draws;
        // The main loop's work for the new window, up to its first frame. The
        // making counts as a turn of its own (in the program a tick makes it).
        g_turn_wall = w1 - w0;
        g_turn_cpu = c1 - c0;
        g_left_wall = w1;
        g_left_cpu = c1;
        while (events.draws == draws || gtk_events_pending()) gtk_main_iteration_do(events.draws == draws);
        double w2 = now_ms(CLOCK_MONOTONIC), c2 = now_ms(CLOCK_THREAD_CPUTIME_ID);
        s.turn_cpu = g_turn_cpu;
        s.turn_wall = g_turn_wall;
        s.create_cpu = c1 - c0;
        s.create_wall = w1 - w0;
        s.frame_cpu = c2 - c1;
        s.frame_wall = w2 - w1;
        samples.push_back(s);
        wins.push_back(win);
    }
    auto column = [&](double Sample::*f) {
        std::vector<double> v;
        for (const Sample& s : samples) v.push_back(s.*f);
        return v;
    };
    std::printf("%d windows; per window, median / 90th percentile in ms:\n", n);
    std::printf("  making it:      cpu %.2f / %.2f, wall %.2f / %.2f\n", pct(column(&Sample::create_cpu), 0.5),
                pct(column(&Sample::create_cpu), 0.9), pct(column(&Sample::create_wall), 0.5),
                pct(column(&Sample::create_wall), 0.9));
    std::printf("  to first frame: cpu %.2f / %.2f, wall %.2f / %.2f\n", pct(column(&Sample::frame_cpu), 0.5),
                pct(column(&Sample::frame_cpu), 0.9), pct(column(&Sample::frame_wall), 0.5),
                pct(column(&Sample::frame_wall), 0.9));
    std::printf("  longest turn:   cpu %.2f / %.2f, wall %.2f / %.2f\n", pct(column(&Sample::turn_cpu), 0.5),
                pct(column(&Sample::turn_cpu), 0.9), pct(column(&Sample::turn_wall), 0.5),
                pct(column(&Sample::turn_wall), 0.9));
    for (void* w : wins) layer.window_destroy(w);
    return 0;
}
