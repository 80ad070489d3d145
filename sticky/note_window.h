// The note host over a window layer: note windows with their text areas,
// the header (buttons, drag, double-click roll-up), sizing from the corner,
// the autosave of every edit, the note files and the layout file.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/window_layer.h"
#include "sticky/flush_worker.h"
#include "sticky/note_host.h"
#include "sticky/notes.h"

class WindowNoteHost final : public NoteHost, public wl::WindowEvents {
public:
    explicit WindowNoteHost(wl::WindowLayer& layer);
    ~WindowNoteHost() override;

    // NoteHost
    void create_sticky_note(int r, int g, int b, const char* displayKey, int x, int y, int w, int h) override;
    char* note_text_alloc(StickyNote* note) override;
    void note_set_text(StickyNote* note, const char* utf8Text) override;
    void meta_save() override;
    bool note_window_rect(const StickyNote* note, NoteRect* out) override;
    void note_window_move(StickyNote* note, const NoteRect& rect) override;
    void create_sticky_note_later(int r, int g, int b, const char* displayKey, int x, int y, int w, int h) override;
    bool note_id_unopened(const char* id) override;

    // Puts the note's text file into its text area; a missing, empty or
    // unreadable file leaves the text area as it is.
    void load_note_text(StickyNote* note);
    // Collapses the note to its header, or restores its saved height (220
    // when none was saved).
    void note_toggle_rollup(StickyNote* note);
    // Closes the note's window; its record leaves the table, and the main
    // loop ends when it was the last note. The note's files stay. Its text is
    // saved first; when that fails the note stays open and says why.
    void close_note(StickyNote* note);
    // Brings back the notes of "meta.psv"; gives how many. A file that exists
    // but cannot be read is moved aside to "meta.psv.unreadable". Lines of
    // notes that find no place in the table are kept for meta_save.
    int restore_layout();

    // Writes the note's text file from its text and flushes it to the disk;
    // false (the note then unsaved) when that fails.
    bool save_note(StickyNote* note);
    // Saves every note that is not saved yet (the quit); gives one line per
    // note that still could not be saved, naming it and saying why.
    std::vector<std::string> save_all();
    // Why the last write of the layout file failed; "" once one succeeded.
    // While it is not "", the save tick writes the layout again.
    const std::string& layout_error() const { return layout_error_; }
    // What the header shows before the title of a note whose last save failed.
    static constexpr const char* kUnsavedMark = "⚠ 저장 안 됨";
    // The save tick: flushes the notes whose typing has paused (or that were
    // typed in for long enough), one per tick (a sync may have written dozens
    // of notes), on the flush worker when there is one, and writes every
    // unsaved note and an unsaved layout again. Armed while any note or the
    // layout is not saved.
    void save_tick();
    // Flushes run on worker (not owned; null: on the calling thread, as the
    // tests do).
    void set_flusher(FlushWorker* worker) { flusher_ = worker; }
    // A note was moved or sized by a drag: the layout is saved once no such
    // change has come for kLayoutQuietMs, and at the latest kLayoutLatestMs
    // after the first one, so that a new place outlives a display that goes
    // away. Timed by sticky_steady_ms().
    void layout_changed();
    static constexpr int64_t kLayoutQuietMs = 1500;
    static constexpr int64_t kLayoutLatestMs = 5000;
    static constexpr unsigned kLayoutTickMs = 500;
    // The window tick: opens the windows of notes made with
    // create_sticky_note_later, kWindowsPerTick at a time.
    void window_tick();
    static constexpr unsigned kSaveTickMs = 1000;
    static constexpr int kSavesPerTick = 1;
    static constexpr int kMaxDirtyTicks = 5;  // typing longer than this is flushed anyway
    static constexpr unsigned kWindowTickMs = 33;
    static constexpr int kWindowsPerTick = 1;
    // A text longer than this (bytes) is written once per turn of the main
    // loop rather than at each edit: reading it out, converting it and
    // writing it whole takes longer than keys come, so keys would wait on
    // writes of texts that are already out of date.
    static constexpr size_t kLongTextBytes = 256 * 1024;

    StickyNote* find_note(void* win);
    wl::WindowLayer& layer() { return layer_; }
    // The host of the running program (the last one made), null when none.
    static WindowNoteHost* active();

    // The header buttons' menus and dialog.
    void open_colour_menu(StickyNote* note);
    void open_link_menu(StickyNote* note);
    void open_envelope_menu(StickyNote* note);
    void attach_file(StickyNote* note);
    // A menu command for the note: palette colour 5000..5015, custom colour
    // 5100, sending features 5200..5203, link toggle 5300..5363, login 5400.
    void note_command(StickyNote* note, int id);

    // WindowEvents
    void on_press(void* win, const wl::Press& p) override;
    void on_motion(void* win, int root_x, int root_y) override;
    void on_release(void* win) override;
    void on_close_request(void* win) override;
    void on_text_changed(void* win) override;
    void on_resized(void* win, int w, int h) override;
    void paint(void* win, int w, int h, std::vector<wl::PaintOp>* ops) override;
    void on_text_click(void* win, int index) override;

private:
    enum class Drag { kNone, kPending, kMove, kResize };
    void layout(StickyNote* note, int w, int h);
    void header_command(StickyNote* note, const char* button);
    void autosave(StickyNote* note);
    // Writes the note's text file from its text area now.
    void write_from_text_area(StickyNote* note);
    // The same for a long text: only reading it out is done here, the rest
    // on the flush worker when there is one.
    void write_long_from_text_area(StickyNote* note);
    // Writes a note's text file on the window's thread; any write of the note
    // still waiting on the flush worker is dropped, being older.
    bool write_note_file(const StickyNote* note, const char* data, size_t len, bool sync, std::string* err);
    // Replaces a file of the notes folder whole, making the folder first; the
    // old file's last close is left to the flush worker when there is one.
    bool replace_in_notes_dir(const std::string& path, const char* data, size_t len, bool sync, std::string* err);
    // Whether edits of the note may not be in its file yet: their write is
    // armed or on its way on the worker.
    bool edits_unwritten(const StickyNote* note) const;
    // Writes the notes whose edits wait for it (the long ones).
    void write_waiting();
    // Whether the note's text was last known to be long (see kLongTextBytes).
    bool text_is_long(const StickyNote* note) const;
    // The text of the note now in its text area or file has this many bytes.
    void text_size_known(const StickyNote* note, size_t bytes);
    // Opens the window of a record that has none; false when it cannot be made.
    bool open_window(StickyNote* note);
    // Takes the record out of the table; the later records move down.
    void remove_record(StickyNote* note);
    // Records the outcome of a write of the note's text file.
    void note_written(StickyNote* note, bool ok, bool flushed, const std::string& err);
    // Writes the note's text file from its text, flushed to the disk when
    // sync is set; false (the note then unsaved) when that fails.
    bool write_note(StickyNote* note, bool sync);
    // Makes the note's file, as last written, durable; the note is saved
    // then unless it was written again meanwhile.
    void start_flush(StickyNote* note);
    // The note's text as it stands now (text area, held text, else its file);
    // false when there is none to be had.
    bool current_text(StickyNote* note, std::string* out);
    void arm_save_tick();
    void arm_window_tick();
    void layout_tick();
    void popup_for(StickyNote* note, const std::vector<wl::MenuItem>& items);

    wl::WindowLayer& layer_;
    Drag drag_ = Drag::kNone;
    void* drag_win_ = nullptr;
    bool resize_w_ = false, resize_h_ = false;
    bool restoring_ = false;  // restored notes get their number from the file
    bool save_tick_armed_ = false;
    bool window_tick_armed_ = false;
    // Moves and sizes not in the layout file yet: when the first and the
    // last came (sticky_steady_ms), and whether a tick waits for them.
    bool layout_dirty_ = false;
    int64_t layout_first_change_ = 0, layout_last_change_ = 0;
    bool layout_tick_armed_ = false;
    // Layout lines of notes that were not opened, as read, and their ids.
    std::vector<std::string> unopened_lines_;
    std::set<std::string> unopened_ids_;
    // Texts of notes without a window whose file could not be written.
    std::map<int, std::string> held_text_;
    std::string layout_error_;
    FlushWorker* flusher_ = nullptr;
    std::set<int> flushing_;  // note numbers whose flush is under way
    // Note numbers whose text was last known to be long, and of those the
    // ones whose edits wait for the write at the loop's next turn.
    std::set<int> long_texts_;
    std::set<int> unwritten_;
    bool write_armed_ = false;
    // The writes of one note on the flush worker and on this thread take
    // turns under its file lock; a worker's write goes ahead only while it is
    // the newest of its note. Other notes' writes never wait for it.
    struct WriteOrder {
        struct Note {
            unsigned newest = 0;
            std::shared_ptr<std::mutex> file = std::make_shared<std::mutex>();
        };
        std::mutex mu;              // guards notes
        std::map<int, Note> notes;  // by note number
        // A new write of the note: its number in the order, and the lock of
        // the note's file.
        std::shared_ptr<std::mutex> next(int number, unsigned* generation);
        bool newest(int number, unsigned generation);
    };
    std::shared_ptr<WriteOrder> order_ = std::make_shared<WriteOrder>();
    std::map<int, int> writes_on_worker_;  // by note number
};
