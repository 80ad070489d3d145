// StickyTest with the real note host over a fake window layer: notes get
// "windows" in memory, files go to the test's private data folder.
#pragma once

#include <string>

#include "sticky/app_dirs.h"
#include "sticky/note_window.h"
#include "sticky/notes.h"
#include "tests/sticky/fake_window_layer.h"
#include "tests/sticky/sticky_fixture.h"

class StickyWindowTest : public StickyTest {
protected:
    void SetUp() override {
        StickyTest::SetUp();
        note_host_install(&whost_);
    }
    void TearDown() override {
        note_host_install(nullptr);
        StickyTest::TearDown();
    }
    std::string notes_dir() const { return data_dir() + "/notes"; }
    std::string meta_path() const { return notes_dir() + "/meta.psv"; }
    std::string note_path(int n) const { return notes_dir() + "/note_" + std::to_string(n) + ".txt"; }
    void put(const std::string& path, const std::string& bytes) {
        sticky_make_dirs(notes_dir());
        write_file(path, bytes);
    }
    FakeWindowLayer::Win* win(int index) { return layer_.get(g_notes[index].hwnd); }
    void create_default() { whost_.create_sticky_note(255, 235, 150, "", 120, 120, 260, 220); }
    // Plays the main loop's ticks until no note waits for its window.
    void open_pending_windows() {
        for (int round = 0; round < 2 * kMaxNotes && layer_.run_later() > 0; ++round) {
            bool pending = false;
            for (int i = 0; i < g_note_count; ++i) pending = pending || g_notes[i].windowPending;
            if (!pending) return;
        }
    }

    FakeWindowLayer layer_;
    WindowNoteHost whost_{layer_};
};
