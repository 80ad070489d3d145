// Shared pieces of the fuzz harnesses: a private scratch folder for the files
// a reader takes, a clean virtual machine for the harnesses that reach a
// reader through its opcode, and a small byte reader for splitting one input
// into several parts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The harness's own folder under /tmp (made on first use, one per process);
// HOME and the XDG folders point inside it, so nothing a reader or writer
// touches lies outside.
const std::string& fuzz_dir();
// Writes bytes to fuzz_dir()/name and gives the path.
std::string fuzz_write(const std::string& name, const uint8_t* data, size_t size);
std::string fuzz_write(const std::string& name, std::string_view bytes);
// Removes everything under fuzz_dir() (the folder itself stays).
void fuzz_clear_dir();

// A machine as a fresh process has it: cell memory, string pool, byte
// buffers, dictionaries, stacks, records, files and the nesting guard.
void fuzz_vm_reset();
// Runs one opcode on the machine (as the run loop would) and gives the top of
// the data stack afterwards as an integer (0 when the stack is empty).
int32_t fuzz_vm_op(int32_t op);
// A new string handle holding text (push it before the next string is made:
// the data stack is what keeps it from the collector).
int32_t fuzz_vm_string(std::string_view text);
void fuzz_vm_push(int32_t value);

// Takes an input apart: bytes, small integers and length-prefixed pieces,
// with zeros once it has run out.
class FuzzBytes {
public:
    FuzzBytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(byte() | byte() << 8); }
    // Up to max bytes, the length taken from the next two bytes.
    std::string_view piece(size_t max);
    std::string_view rest();
    bool empty() const { return at_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};
