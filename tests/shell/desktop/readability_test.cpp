// Every text on every panel stays readable in the dark and the light theme:
// each panel is drawn alone on the desktop, the text's own pixels are found
// in the picture (the text drawer marks what it inks with a top byte of
// 0xFF; any later fill or blend over them clears it), and each word's
// strongest pixel is held against the colour around it with the contrast
// ratio of the web's accessibility guidelines.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "desktop_fixture.h"
#include "shell/comp_menus.h"
#include "shell/theme.h"

namespace {

double channel(uint32_t v) {
    const double c = static_cast<double>(v & 0xFF) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(uint32_t rgb) {
    return 0.2126 * channel(rgb >> 16) + 0.7152 * channel(rgb >> 8) + 0.0722 * channel(rgb);
}

double contrast(uint32_t a, uint32_t b) {
    const double la = luminance(a), lb = luminance(b);
    return la > lb ? (la + 0.05) / (lb + 0.05) : (lb + 0.05) / (la + 0.05);
}

struct Word {
    int x0, y0, x1, y1;  // inclusive
    uint32_t text, under;
    double ratio;
};

// The words (text pixels joined across gaps of up to two columns) in the
// box, each with its strongest pixel and the commonest colour around it.
std::vector<Word> words_in(int bx, int by, int bw, int bh, int width) {
    auto at = [&](int x, int y) { return fb_rgb[static_cast<size_t>(y) * width + x]; };
    auto inside = [&](int x, int y) { return x >= bx && y >= by && x < bx + bw && y < by + bh; };
    auto is_text = [&](int x, int y) { return inside(x, y) && (at(x, y) >> 24) == 0xFF; };
    std::vector<int> seen(static_cast<size_t>(bw) * bh, 0);
    std::vector<Word> out;
    for (int y = by; y < by + bh; ++y)
        for (int x = bx; x < bx + bw; ++x) {
            if (!is_text(x, y) || seen[static_cast<size_t>(y - by) * bw + (x - bx)]) continue;
            std::vector<std::pair<int, int>> todo{{x, y}}, pixels;
            seen[static_cast<size_t>(y - by) * bw + (x - bx)] = 1;
            Word w{x, y, x, y, 0, 0, 0};
            while (!todo.empty()) {
                auto [px, py] = todo.back();
                todo.pop_back();
                pixels.push_back({px, py});
                w.x0 = std::min(w.x0, px), w.x1 = std::max(w.x1, px);
                w.y0 = std::min(w.y0, py), w.y1 = std::max(w.y1, py);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -3; dx <= 3; ++dx) {
                        const int nx = px + dx, ny = py + dy;
                        if (!is_text(nx, ny)) continue;
                        int& mark = seen[static_cast<size_t>(ny - by) * bw + (nx - bx)];
                        if (!mark) mark = 1, todo.push_back({nx, ny});
                    }
            }
            // A lone stroke (an "i", even drawn twice, a rule of "─") never
            // reaches full ink: anti-aliasing spreads its pixel and a half
            // over two or three columns. Words are judged by their letters'
            // full strokes.
            if (w.x1 - w.x0 < 3 || w.y1 - w.y0 < 2) continue;
            std::map<uint32_t, int> around;
            for (int yy = w.y0 - 2; yy <= w.y1 + 2; ++yy)
                for (int xx = w.x0 - 2; xx <= w.x1 + 2; ++xx)
                    if (inside(xx, yy) && !is_text(xx, yy)) ++around[at(xx, yy) & 0xFFFFFF];
            if (around.empty()) continue;
            int best = -1;
            for (const auto& [rgb, n] : around)
                if (n > best) best = n, w.under = rgb;
            for (const auto& [px, py] : pixels) {
                const double r = contrast(at(px, py) & 0xFFFFFF, w.under);
                if (r > w.ratio) w.ratio = r, w.text = at(px, py) & 0xFFFFFF;
            }
            out.push_back(w);
        }
    return out;
}

class Readability : public DesktopTest {
protected:
    // A desktop of the given preset with no window open and the pointer
    // parked in the bottom-left corner, off every panel.
    void Fresh(int preset) {
        Theme t;
        theme_preset(&t, preset);
        theme_apply(s, &t);
        for (int i = 0; i < s->window_count; ++i) comp_mark_closed(&s->windows[i]);
        s->focused_id = 0;
        s->mouse_x = 2, s->mouse_y = kH - 3;
    }
    int32_t Open(int32_t type, const char* title) { return comp_create_window(s, title, 200, 120, 640, 520, type); }
    void Draw() {
        for (int i = 0; i < 60; ++i) {
            s->full_redraw = 1;
            comp_render(s, fb_rgb);
        }
    }
    // Every word in the box below 4.5:1, described; the picture is kept
    // for a look when there is one.
    std::string Unreadable(const std::string& scene, int x, int y, int w, int h) {
        std::string out;
        for (const Word& wd : words_in(x, y, w, h, kW)) {
            if (wd.ratio >= 4.5) continue;
            char line[160];
            std::snprintf(line, sizeof line, "\n  %s: text %06X on %06X, %.2f:1 at (%d,%d)-(%d,%d)", scene.c_str(),
                          wd.text, wd.under, wd.ratio, wd.x0, wd.y0, wd.x1, wd.y1);
            out += line;
        }
        if (!out.empty()) SavePicture("/tmp/readability_" + scene + ".ppm");
        return out;
    }
    void SavePicture(const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6\n%d %d\n255\n", kW, kH);
        for (int i = 0; i < kW * kH; ++i) {
            const unsigned char px[3] = {static_cast<unsigned char>(fb_rgb[i] >> 16),
                                         static_cast<unsigned char>(fb_rgb[i] >> 8),
                                         static_cast<unsigned char>(fb_rgb[i])};
            std::fwrite(px, 1, 3, f);
        }
        std::fclose(f);
    }
};

struct ThemeCase {
    const char* name;
    int preset;
};
constexpr ThemeCase kThemes[] = {{"dark", 0}, {"light", 1}};

TEST_F(Readability, MenusAndTheContextMenu) {
    for (const ThemeCase& th : kThemes) {
        for (int kind = 0; kind < 4; ++kind) {
            Fresh(th.preset);
            Open(APP_TERMINAL, "Terminal");
            comp_open_menu(s, kind, APP_TERMINAL);
            // The pointer rests on the second row, lit by the hover.
            s->mouse_x = static_cast<int>(s->menu_x) + 60, s->mouse_y = 33 + 24 + 10;
            Draw();
            EXPECT_EQ(Unreadable(std::string(th.name) + "_menu" + std::to_string(kind), static_cast<int>(s->menu_x), 29,
                                 180, 24 * s->menu_item_count + 8),
                      "");
        }
        Fresh(th.preset);
        comp_open_context_menu(s, 500, 300);
        s->mouse_x = 560, s->mouse_y = 300 + 4 + 24 + 10;
        Draw();
        EXPECT_EQ(Unreadable(std::string(th.name) + "_context", 500, 300, 160, 24 * s->ctx_item_count + 8), "");
    }
}

TEST_F(Readability, SettingsEveryPage) {
    for (const ThemeCase& th : kThemes)
        for (int page = 0; page < 5; ++page) {
            Fresh(th.preset);
            Open(APP_SETTINGS, "Settings");
            s->settings_category = page;
            Draw();
            EXPECT_EQ(Unreadable(std::string(th.name) + "_settings" + std::to_string(page), 200, 149, 640, 491), "");
        }
}

TEST_F(Readability, EveryApplicationWindow) {
    struct App {
        const char* name;
        int32_t type;
    };
    const App apps[] = {{"finder", APP_FINDER}, {"terminal", APP_TERMINAL},   {"browser", APP_BROWSER},
                        {"editor", APP_EDITOR}, {"messenger", APP_MESSENGER}, {"wallet", APP_WALLET},
                        {"about", APP_ABOUT}};
    for (const ThemeCase& th : kThemes)
        for (const App& a : apps) {
            Fresh(th.preset);
            Open(a.type, a.name);
            Draw();
            // The title bar with it.
            EXPECT_EQ(Unreadable(std::string(th.name) + "_" + a.name, 200, 120, 640, 520), "");
        }
}

TEST_F(Readability, MenuBarNotificationsAndSpotlight) {
    for (const ThemeCase& th : kThemes) {
        Fresh(th.preset);
        Open(APP_EDITOR, "Editor");
        Draw();
        EXPECT_EQ(Unreadable(std::string(th.name) + "_menubar", 0, 0, kW, 29), "");

        Fresh(th.preset);
        s->notif_open = 1;
        Draw();
        EXPECT_EQ(Unreadable(std::string(th.name) + "_notifications_empty", kW - 260, 29, 260, kH - 89), "");
        comp_notify(s, "Build finished");
        comp_notify(s, "3 new messages");
        Draw();
        EXPECT_EQ(Unreadable(std::string(th.name) + "_notifications", kW - 260, 29, 260, kH - 89), "");

        Fresh(th.preset);
        s->spotlight_open = 1;
        std::snprintf(s->spotlight_query, sizeof s->spotlight_query, "e");
        s->spotlight_len = 1;
        Draw();
        EXPECT_EQ(Unreadable(std::string(th.name) + "_spotlight", (kW - 420) / 2, kH / 4, 420, 180 + 200), "");
    }
}

}  // namespace
