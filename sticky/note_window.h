// The note host over a window layer: note windows with their text areas,
// the header (buttons, drag, double-click roll-up), sizing from the corner,
// the autosave of every edit, the note files and the layout file.
#pragma once

#include "platform/gtk/window_layer.h"
#include "sticky/note_host.h"
#include "sticky/notes.h"

class WindowNoteHost final : public NoteHost, public wl::WindowEvents {
 public:
  explicit WindowNoteHost(wl::WindowLayer &layer);
  ~WindowNoteHost() override;

  // NoteHost
  void create_sticky_note(int r, int g, int b, const char *displayKey, int x, int y, int w,
                          int h) override;
  char *note_text_alloc(StickyNote *note) override;
  void note_set_text(StickyNote *note, const char *utf8Text) override;
  void meta_save() override;
  bool note_window_rect(const StickyNote *note, NoteRect *out) override;
  void note_window_move(StickyNote *note, const NoteRect &rect) override;

  // Puts the note's text file into its text area; a missing, empty or
  // unreadable file leaves the text area as it is.
  void load_note_text(StickyNote *note);
  // Collapses the note to its header, or restores its saved height (220
  // when none was saved).
  void note_toggle_rollup(StickyNote *note);
  // Closes the note's window; its record leaves the table, and the main
  // loop ends when it was the last note. The note's files stay.
  void close_note(StickyNote *note);
  // Brings back the notes of "meta.psv"; gives how many. A file that exists
  // but cannot be read is moved aside to "meta.psv.unreadable".
  int restore_layout();

  StickyNote *find_note(void *win);
  wl::WindowLayer &layer() { return layer_; }
  // The host of the running program (the last one made), null when none.
  static WindowNoteHost *active();

  // The header buttons' menus and dialog.
  void open_colour_menu(StickyNote *note);
  void open_link_menu(StickyNote *note);
  void open_envelope_menu(StickyNote *note);
  void attach_file(StickyNote *note);
  // A menu command for the note: palette colour 5000..5015, custom colour
  // 5100, sending features 5200..5203, link toggle 5300..5363, login 5400.
  void note_command(StickyNote *note, int id);

  // WindowEvents
  void on_press(void *win, const wl::Press &p) override;
  void on_motion(void *win, int root_x, int root_y) override;
  void on_release(void *win) override;
  void on_close_request(void *win) override;
  void on_text_changed(void *win) override;
  void on_resized(void *win, int w, int h) override;
  void paint(void *win, int w, int h, std::vector<wl::PaintOp> *ops) override;
  void on_text_click(void *win, int index) override;

 private:
  enum class Drag { kNone, kPending, kMove, kResize };
  void layout(StickyNote *note, int w, int h);
  void header_command(StickyNote *note, const char *button);
  void autosave(StickyNote *note);
  void popup_for(StickyNote *note, const std::vector<wl::MenuItem> &items);

  wl::WindowLayer &layer_;
  Drag drag_ = Drag::kNone;
  void *drag_win_ = nullptr;
  bool resize_w_ = false, resize_h_ = false;
  bool restoring_ = false;  // restored notes get their number from the file
};
