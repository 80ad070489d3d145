/*
 * Edits a UTF-8 string by character position, turning each position into a byte offset by counting
 * lead bytes from the nearest known place. The edits share one remembered pair of character and
 * byte, which must match the text whenever an edit returns.
 */
#include "platform/gtk/text_mirror.h"

#include <utility>

namespace wl {

namespace {

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t utf8_chars(const char* text, size_t bytes) {
    size_t n = 0;
    for (size_t i = 0; i < bytes; ++i) n += continuation(text[i]) ? 0 : 1;
    return n;
}

}  // namespace

void TextMirror::reset(std::string text) {
    text_ = std::move(text);
    chars_ = utf8_chars(text_.data(), text_.size());
    mark_char_ = mark_byte_ = 0;
}

size_t TextMirror::byte_of(size_t ch) {
    size_t c = 0, b = 0;  // from the start
    auto distance = [ch](size_t from) { return from > ch ? from - ch : ch - from; };
    if (distance(mark_char_) < distance(c)) c = mark_char_, b = mark_byte_;
    if (distance(chars_) < distance(c)) c = chars_, b = text_.size();
    const char* s = text_.data();
    // In "aéb", character 2 is nearest to the end (character 3, byte 4); one step back gives byte
    // 3.
    for (; c < ch; ++c)
        for (++b; b < text_.size() && continuation(s[b]);) ++b;
    for (; c > ch; --c)
        for (--b; b > 0 && continuation(s[b]);) --b;
    mark_char_ = ch;
    mark_byte_ = b;
    return b;
}

bool TextMirror::insert(size_t at, const char* text, size_t bytes) {
    if (at > chars_) return false;
    const size_t b = byte_of(at);
    const size_t n = utf8_chars(text, bytes);
    text_.insert(b, text, bytes);
    chars_ += n;
    mark_char_ = at + n;
    mark_byte_ = b + bytes;
    return true;
}

bool TextMirror::erase(size_t from, size_t to) {
    if (from > to || to > chars_) return false;
    const size_t end = byte_of(to);
    // Looked up last, so the mark stays at from, whose byte the removal does not shift; a mark
    // left at to would be stale.
    const size_t begin = byte_of(from);
    text_.erase(begin, end - begin);
    chars_ -= to - from;
    return true;
}

}  // namespace wl
