/*
 * Decides whether a text is exactly one JSON value, building nothing from it. A single cursor
 * moves forward over the text, and each grammar routine either consumes its construct and returns
 * true or returns false, which ends the whole check without backtracking. Values dispatch on their
 * first byte and recurse through objects and arrays with a depth count. Strings are checked down
 * to their escapes and UTF-8 bytes.
 */
#include "strict_json.hpp"

#include <cstddef>

namespace vardek::fuzz {
namespace {

// A recursive-descent reader that only checks; nesting deeper than max_depth
// is refused rather than recursed into.
class checker {
public:
    // Only the view is kept, so the text must outlive the checker.
    explicit checker(std::string_view text) : s_(text) {}

    bool document() {
        space();
        if (!value(0)) return false;
        space();
        // Anything left over is refused: "1 2" stops at the 2. An empty text already failed in
        // value().
        return i_ == s_.size();
    }

private:
    // The outermost value has depth 0, so 257 nested arrays pass and a value inside the innermost
    // one is refused.
    static constexpr int max_depth = 256;

    bool at_end() const { return i_ >= s_.size(); }
    // The 0 returned at the end matches no character of the grammar, so callers fail there without
    // a bounds test. Unsigned, so that bytes from 0x80 up compare as 128 to 255.
    unsigned char peek() const { return at_end() ? 0 : static_cast<unsigned char>(s_[i_]); }
    bool eat(char c) {
        if (at_end() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    void space() {
        while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    bool word(std::string_view w) {
        // Near the end substr gives a shorter piece, which simply compares unequal. What follows
        // the word is left to the caller: "truex" fails because the x remains.
        if (s_.substr(i_, w.size()) != w) return false;
        i_ += w.size();
        return true;
    }
    static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
    static bool hex(unsigned char c) { return digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

    bool value(int depth) {
        if (depth > max_depth) return false;
        switch (peek()) {
            case '{': return object(depth);
            case '[': return array(depth);
            case '"': return string();
            case 't': return word("true");
            case 'f': return word("false");
            case 'n': return word("null");
            default: return number();
        }
    }

    bool object(int depth) {
        eat('{');
        space();
        if (eat('}')) return true;
        for (;;) {
            space();
            // string() does not insist on its opening quote, so the quote is tested here;
            // otherwise an unquoted key ending in a quote would pass.
            if (peek() != '"' || !string()) return false;
            space();
            if (!eat(':')) return false;
            space();
            if (!value(depth + 1)) return false;
            space();
            if (eat('}')) return true;
            // After a comma the loop demands another key, so {"a":1,} is refused.
            if (!eat(',')) return false;
        }
    }

    bool array(int depth) {
        eat('[');
        space();
        if (eat(']')) return true;
        for (;;) {
            space();
            if (!value(depth + 1)) return false;
            space();
            if (eat(']')) return true;
            if (!eat(',')) return false;
        }
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool number() {
        eat('-');
        // Nothing more is taken after a leading zero: in "01" the 1 is left over and the caller
        // refuses it.
        if (eat('0')) {
        } else if (digit(peek())) {
            while (digit(peek())) ++i_;
        } else {
            return false;
        }
        if (eat('.')) {
            if (!digit(peek())) return false;
            while (digit(peek())) ++i_;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++i_;
            if (peek() == '+' || peek() == '-') ++i_;
            if (!digit(peek())) return false;
            while (digit(peek())) ++i_;
        }
        return true;
    }

    bool string() {
        eat('"');
        for (;;) {
            // Tested before peek(), whose 0 could also be a real NUL byte in the text.
            if (at_end()) return false;
            const unsigned char c = peek();
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                ++i_;
                const unsigned char e = peek();
                if (e == 'u') {
                    ++i_;
                    // A truncated escape fails on the 0 that peek() gives at the end, before the
                    // cursor can pass it.
                    for (int k = 0; k < 4; ++k, ++i_)
                        if (!hex(peek())) return false;
                } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' || e == 'r' ||
                           e == 't') {
                    ++i_;
                } else {
                    return false;
                }
            } else if (c < 0x80) {
                ++i_;
            } else if (!utf8()) {
                return false;
            }
        }
    }

    // One well-formed multi-byte UTF-8 sequence: shortest form, no surrogate,
    // at most U+10FFFF.
    bool utf8() {
        const unsigned char b0 = peek();
        std::size_t len = 0;
        // These bounds apply to the second byte only. After E0 it starts at A0, since E0 A0 80 is
        // U+0800, the first code point needing three bytes; after ED it stops at 9F, as ED A0 80
        // would be the surrogate U+D800.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Must precede byte(), which indexes without a check; a sequence cut off by the end of the
        // text is refused here.
        if (i_ + len > s_.size()) return false;
        const auto byte = [this](std::size_t k) { return static_cast<unsigned char>(s_[i_ + k]); };
        if (byte(1) < lo || byte(1) > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if (byte(k) < 0x80 || byte(k) > 0xBF) return false;
        i_ += len;
        return true;
    }

    std::string_view s_;
    // Never exceeds s_.size(), which word() relies on, because substr throws for a start beyond
    // the end.
    std::size_t i_ = 0;
};

}  // namespace

bool is_strict_json(std::string_view text) { return checker(text).document(); }

}  // namespace vardek::fuzz
