// One keystroke's autosave: the text area's text read out with CR LF line
// ends, written whole to a temporary file and renamed over the note's file.
// Reported as a fraction of a 16 ms frame ("of_16ms_frame"), for a 1 KB and
// a 96 KB note.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/gtk/window_layer.h"
#include "sticky/note_host.h"
#include "sticky/note_window.h"
#include "sticky/notes.h"

namespace {

// Just enough of a window layer for one note's text area.
class TextOnlyLayer final : public wl::WindowLayer {
public:
    std::string text;
    wl::WindowEvents* events = nullptr;
    void set_events(wl::WindowEvents* e) override { events = e; }
    std::vector<wl::Monitor> monitors() override { return {{"b", {0, 0, 1920, 1080}}}; }
    int primary_monitor() override { return 0; }
    void* window_create(const wl::Rect&, bool) override { return this; }
    void* window_text_area(void*) override { return &text; }
    void window_destroy(void*) override {}
    bool window_rect(void*, wl::Rect* out) override {
        *out = {830, 430, 260, 220};
        return true;
    }
    void window_move_resize(void*, const wl::Rect&) override {}
    void window_invalidate(void*) override {}
    void text_area_place(void*, bool, const wl::Rect&) override {}
    void text_set(void*, const std::string& t) override { text = t; }
    std::string text_get(void*) override { return text; }
    std::string text_head(void*, size_t max_chars) override { return wl::utf8_head(text, max_chars); }
    int drag_threshold() override { return 8; }
    void timer_arm(unsigned, std::function<void()>) override {}
    void after(unsigned, std::function<void()>) override {}  // no save tick: keystrokes only
    void tray_show(const char*) override {}
    void tray_remove() override {}
    void on_quit_signal(std::function<void()>) override {}
    void run() override {}
    void quit() override {}
    // Nothing here opens a menu, a dialog or the login note's field.
    void menu_popup(void*, const std::vector<wl::MenuItem>&, std::function<void(int)>) override {}
    void on_tray_menu(std::function<void()>) override {}
    void message_box(void*, const std::string&, const std::string&, wl::MessageIcon) override {}
    bool ask(void*, const std::string&, const std::string&, wl::MessageIcon, const std::string&,
             const std::string&) override {
        return false;
    }
    bool choose_color(void*, const wl::Rgb&, wl::Rgb*) override { return false; }
    std::string choose_open_file(void*) override { return std::string(); }
    void window_raise(void*) override {}
    void password_field_place(void*, const wl::Rect&) override {}
    bool password_field_exists(void*) override { return false; }
    std::string password_field_get(void*) override { return std::string(); }
    void password_field_remove(void*) override {}
    void password_field_hide(void*) override {}
    void text_scroll_to_end(void*) override {}
    bool text_char_pos(void*, int, int*, int*) override { return false; }
    void text_placeholder(void*, const std::string&) override {}
};

// A note of about `bytes` bytes: lines of mixed Hangul and ASCII.
std::string note_text(size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += "장보기 milk eggs 우유 달걀 bread\n";
    out.resize(bytes);
    return out;
}

void BM_Autosave(benchmark::State& state) {
    char tmpl[] = "/tmp/vantel-autosave-XXXXXX";
    if (!mkdtemp(tmpl)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("XDG_DATA_HOME", tmpl, 1);
    notes_reset();
    TextOnlyLayer layer;
    WindowNoteHost host(layer);
    NoteHost* old = note_host_install(&host);
    host.create_sticky_note(255, 235, 150, "", 120, 120, 260, 220);
    layer.text = note_text(static_cast<size_t>(state.range(0)));
    auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        layer.text.back() = layer.text.back() == 'a' ? 'b' : 'a';  // the keystroke
        layer.events->on_text_changed(g_notes[0].hwnd);
    }
    // Wall time, file system included: that is what the user waits for.
    double per_save = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() /
                      static_cast<double>(state.iterations() ? state.iterations() : 1);
    state.counters["of_16ms_frame"] = per_save / 0.016;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    note_host_install(old);
    notes_reset();
    std::system((std::string("rm -rf '") + tmpl + "'").c_str());
}
BENCHMARK(BM_Autosave)->Arg(1024)->Arg(96 * 1024)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
