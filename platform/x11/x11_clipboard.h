// The CLIPBOARD selection as UTF-8 text. A thread of our own with its own
// connection and a hidden window owns the selection and answers TARGETS,
// UTF8_STRING and STRING requests for as long as the process lives.
#pragma once
#include <string>

namespace x11 {

// Makes `text` the clipboard's content. False when no display can be opened
// (the caller keeps the text some other way).
bool clipboard_set(const std::string& text);

// The clipboard's text: our own when we own it, else asked of the owner with a
// time-out. False when there is no display, no owner, no text form or no answer.
bool clipboard_get(std::string* text);

// True when a display can be reached for the clipboard (checked once).
bool clipboard_available();

}  // namespace x11
