/*
 * Checks that a text is exactly one JSON object and hands back its outermost members as raw JSON
 * text. A Reader moves one offset through the text by recursive descent: value() looks at the next
 * character and passes on to object(), array(), string(), number() or literal(), and the first two
 * call value() again for what they hold. Each of them returns false on a mismatch, which ends the
 * whole read.
 */
#include "json_check.h"

#include <ctype.h>

#include <set>

namespace {

struct Reader {
    const std::string& s;
    size_t at = 0;
    std::string error;

    // Keeps the first error only, with the offset reached, and always returns false so that
    // callers can return it directly.
    bool fail(const char* what) {
        if (error.empty()) error = std::string(what) + " at offset " + std::to_string(at);
        return false;
    }
    // False at the end of the text too, so callers need no bounds check of their own.
    bool peek(char c) const { return at < s.size() && s[at] == c; }
    bool digit() const { return at < s.size() && s[at] >= '0' && s[at] <= '9'; }
    void skip_space() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
    }
    bool literal(const char* word) {
        for (; *word; ++word, ++at)
            if (!peek(*word)) return fail("bad literal");
        return true;
    }

    // Reads a quoted string, appending its characters to decoded unless that is null.
    bool string(std::string* decoded) {
        if (!peek('"')) return fail("string expected");
        ++at;
        while (at < s.size() && s[at] != '"') {
            unsigned char c = static_cast<unsigned char>(s[at]);
            if (c < 0x20) return fail("control character in string");
            if (c != '\\') {
                if (decoded) *decoded += static_cast<char>(c);
                ++at;
                continue;
            }
            ++at;
            // A text that ends right after a backslash leaves the loop and is reported as
            // unterminated below.
            if (at >= s.size()) break;
            char e = s[at++];
            static const std::string simple = "\"\\/bfnrt";
            if (e == 'u') {
                for (int i = 0; i < 4; ++i, ++at)
                    if (at >= s.size() || !isxdigit(static_cast<unsigned char>(s[at])))
                        return fail("bad \\u escape");
                if (decoded) *decoded += '?';
            } else if (simple.find(e) != std::string::npos) {
                if (decoded) *decoded += e;
            } else {
                return fail("bad escape");
            }
        }
        if (!peek('"')) return fail("unterminated string");
        ++at;
        return true;
    }

    bool number() {
        if (peek('-')) ++at;
        // A leading 0 stands alone: in {"a":01} the number ends after the 0, and object() then
        // fails at offset 6, where it wants a comma or brace.
        if (peek('0'))
            ++at;
        else if (digit())
            while (digit()) ++at;
        else
            return fail("digit expected");
        if (peek('.')) {
            ++at;
            if (!digit()) return fail("digit expected after '.'");
            while (digit()) ++at;
        }
        if (peek('e') || peek('E')) {
            ++at;
            if (peek('+') || peek('-')) ++at;
            if (!digit()) return fail("digit expected in exponent");
            while (digit()) ++at;
        }
        return true;
    }

    // Only an object fills members; nested values get null, so just the outermost object's are
    // kept.
    bool value(std::map<std::string, std::string>* members) {
        skip_space();
        if (at >= s.size()) return fail("value expected");
        switch (s[at]) {
            case '{':
                return object(members);
            case '[':
                return array();
            case '"':
                return string(nullptr);
            case 't':
                return literal("true");
            case 'f':
                return literal("false");
            case 'n':
                return literal("null");
            // Any other character is tried as a number, so a stray letter is reported as a missing
            // digit.
            default:
                return number();
        }
    }

    bool array() {
        ++at;
        skip_space();
        if (peek(']')) return ++at, true;
        for (;;) {
            if (!value(nullptr)) return false;
            skip_space();
            if (peek(']')) return ++at, true;
            // After a comma the loop demands another value, so a trailing comma fails.
            if (!peek(',')) return fail("',' or ']' expected");
            ++at;
        }
    }

    bool object(std::map<std::string, std::string>* members) {
        ++at;
        std::set<std::string> keys;
        skip_space();
        if (peek('}')) return ++at, true;
        for (;;) {
            skip_space();
            std::string key;
            if (!string(&key)) return false;
            if (!keys.insert(key).second) return fail(("duplicate key " + key).c_str());
            skip_space();
            if (!peek(':')) return fail("':' expected");
            ++at;
            skip_space();
            size_t start = at;
            if (!value(nullptr)) return false;
            // The slice is the value as written, without the space around it: {"a": [1, 2]} gives
            // "[1, 2]" from offset 6 up to 12, and a string keeps its quotes.
            if (members) (*members)[key] = s.substr(start, at - start);
            skip_space();
            if (peek('}')) return ++at, true;
            if (!peek(',')) return fail("',' or '}' expected");
            ++at;
        }
    }
};

}  // namespace

JsonCheck check_json_object(const std::string& text) {
    JsonCheck result{false, "", {}};
    Reader r{text, 0, ""};
    r.skip_space();
    if (!r.peek('{')) {
        result.error = "object expected";
        return result;
    }
    if (r.value(&result.members)) {
        r.skip_space();
        if (r.at != text.size()) r.fail("text after the object");
    }
    // On failure, members still holds those read before the error.
    result.ok = r.error.empty();
    result.error = r.error;
    return result;
}
