// A copy of a text area's UTF-8 text, kept up to date edit by edit, so that
// reading the text out (every save of a note) costs one copy rather than a
// walk over the text area's whole buffer, which for a text of megabytes is
// milliseconds of the window's thread at every key.
//
// Edits come as the text area counts places: in characters. Finding the
// byte of a character counts from the nearest of the start, the end and where
// the last edit ended, as the next edit is nearly always close to the last.
#pragma once

#include <cstddef>
#include <string>

namespace wl {

class TextMirror {
public:
    // The text becomes text (valid UTF-8).
    void reset(std::string text);
    // bytes of text put in before character at; false (nothing changed) when
    // at lies past the end.
    bool insert(size_t at, const char* text, size_t bytes);
    // Removes characters from..to-1; false (nothing changed) when the range
    // does not lie within the text.
    bool erase(size_t from, size_t to);
    const std::string& text() const { return text_; }
    size_t chars() const { return chars_; }

private:
    // The byte where character ch begins (ch <= chars_); moves the mark there.
    size_t byte_of(size_t ch);

    std::string text_;
    size_t chars_ = 0;
    // A character and its byte, where the last edit ended.
    size_t mark_char_ = 0, mark_byte_ = 0;
};

}  // namespace wl
