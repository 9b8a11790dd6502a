// A strict check that a text is one JSON value (RFC 8259), enough to hold
// the JSON Lines view to its word without a library.
#pragma once

#include <ctype.h>
#include <stddef.h>

#include <string>

// A recursive descent parser over one position, i_, which only moves forward. A failed step may
// leave i_ partway through a token; that does no harm, since each failure goes straight up as
// false and no other reading is tried. The text is held by reference and must outlive the object,
// and i_ is not reset, so one object serves one check.
class JsonCheck {
public:
    explicit JsonCheck(const std::string& text) : s_(text) {}

    bool is_one_value() {
        skip_space();
        if (!value(0)) return false;
        skip_space();
        // Anything left after the value, as in "1 2", is refused.
        return i_ == s_.size();
    }

private:
    // Bounds the recursion. The outermost value has depth 0, so 33 nested empty arrays pass and 34
    // do not.
    static constexpr int MAX_DEPTH = 32;

    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
    bool take(char c) {
        if (!at(c)) return false;
        ++i_;
        return true;
    }
    void skip_space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    // Does not look at what follows: in "truex" the word matches, and the caller refuses the x.
    bool literal(const char* word) {
        for (; *word != '\0'; ++word)
            if (!take(*word)) return false;
        return true;
    }
    bool digits() {
        size_t start = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        return i_ > start;
    }
    bool number() {
        take('-');
        // A leading zero must stand alone: "-0.5" passes, "01" does not.
        if (take('0')) {
            if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return false;
        } else if (!digits()) {
            return false;
        }
        if (take('.') && !digits()) return false;
        if (at('e') || at('E')) {
            ++i_;
            // Takes one sign at most, so "1e+-5" fails for want of digits.
            if (!take('+')) take('-');
            if (!digits()) return false;
        }
        return true;
    }
    bool string() {
        if (!take('"')) return false;
        while (i_ < s_.size()) {
            // Unsigned, since bytes from 0x80 up could otherwise be negative and be refused as
            // control characters.
            unsigned char c = static_cast<unsigned char>(s_[i_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (i_ == s_.size()) return false;
            char e = s_[i_++];
            if (e == 'u') {
                for (int k = 0; k < 4; ++k, ++i_)
                    if (i_ >= s_.size() || !isxdigit(static_cast<unsigned char>(s_[i_]))) return false;
            } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
                return false;
            }
        }
        return false;
    }
    bool value(int depth) {
        if (depth > MAX_DEPTH) return false;
        skip_space();
        if (at('{')) return members(depth);
        if (at('[')) return elements(depth);
        if (at('"')) return string();
        if (at('t')) return literal("true");
        if (at('f')) return literal("false");
        if (at('n')) return literal("null");
        // Also reached at the end of the text or on a stray character, where it fails for want of
        // a digit.
        return number();
    }
    bool members(int depth) {
        take('{');
        skip_space();
        if (take('}')) return true;
        do {
            skip_space();
            if (!string()) return false;
            skip_space();
            if (!take(':') || !value(depth + 1)) return false;
            skip_space();
        } while (take(','));
        return take('}');
    }
    bool elements(int depth) {
        take('[');
        skip_space();
        if (take(']')) return true;
        do {
            if (!value(depth + 1)) return false;
            skip_space();
        } while (take(','));
        return take(']');
    }

    const std::string& s_;
    size_t i_ = 0;
};

inline bool is_json_value(const std::string& text) { return JsonCheck(text).is_one_value(); }
