// Text written in place, straight into the buffer it goes out from: a
// view's lines reach standard output without a string between them. The
// writer asks for the room a piece takes before writing it; where the
// buffer lacks it, its owner makes room (writes out what it holds, or
// grows). So the usual piece costs a comparison, not a call.
#pragma once

#include <stddef.h>
#include <string.h>

#include <string>

// The most room a writer asks for at once; longer texts go in pieces.
constexpr size_t OUTPUT_ROOM_MAX = 4096;

struct OutputBuffer {
    char* next = nullptr;
    char* end = nullptr;
    // Leaves at least length bytes (up to OUTPUT_ROOM_MAX) from next to end.
    void (*make_room)(OutputBuffer& out, size_t length) = nullptr;
};

// Where the next length bytes go; the writer moves next past what it wrote,
// and may scribble in the rest of the room it asked for.
inline char* room_for(OutputBuffer& out, size_t length) {
    if (static_cast<size_t>(out.end - out.next) < length) out.make_room(out, length);
    return out.next;
}

void put_text_in_pieces(OutputBuffer& out, const char* text, size_t length);

inline void put_text(OutputBuffer& out, const char* text, size_t length) {
    if (length > OUTPUT_ROOM_MAX) return put_text_in_pieces(out, text, length);
    memcpy(room_for(out, length), text, length);
    out.next += length;
}

// An output that appends to a string, which holds exactly the text written
// once the StringOutput is gone.
class StringOutput : public OutputBuffer {
public:
    explicit StringOutput(std::string& text);
    ~StringOutput();
    StringOutput(const StringOutput&) = delete;
    StringOutput& operator=(const StringOutput&) = delete;

private:
    static void grow(OutputBuffer& out, size_t length);
    std::string& text_;
};
