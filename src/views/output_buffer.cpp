/*
 * Splits long texts into pieces that room_for can grant, and lets a std::string act as an
 * OutputBuffer that grows on demand and is cut to its text on destruction.
 */
#include "output_buffer.h"

void put_text_in_pieces(OutputBuffer& out, const char* text, size_t length) {
    while (length > 0) {
        const size_t n = length < OUTPUT_ROOM_MAX ? length : OUTPUT_ROOM_MAX;
        memcpy(room_for(out, n), text, n);
        out.next += n;
        text += n;
        length -= n;
    }
}

// The string's size runs ahead of its text while it is written: the room.
StringOutput::StringOutput(std::string& text) : text_(text) {
    make_room = grow;
    next = end = text_.data() + text_.size();
}

StringOutput::~StringOutput() { text_.resize(static_cast<size_t>(next - text_.data())); }

void StringOutput::grow(OutputBuffer& out, size_t length) {
    StringOutput& s = static_cast<StringOutput&>(out);
    // Taken before the resize, which may move the characters and leave next and end dangling.
    const size_t used = static_cast<size_t>(s.next - s.text_.data());
    const size_t wanted = used + length;
    // With 90 of 100 bytes used and 20 more wanted, the size becomes 200, not 110.
    s.text_.resize(wanted > 2 * s.text_.size() ? wanted : 2 * s.text_.size());
    s.next = s.text_.data() + used;
    s.end = s.text_.data() + s.text_.size();
}
