/*
 * Checks and repairs UTF-8 text. utf8_sequence_length measures one well-formed sequence by the
 * byte ranges of the UTF-8 standard. is_valid_utf8 and replace_invalid_utf8 both step through the
 * text by that length.
 */
#include "src/http/utf8_text.hpp"

namespace karvo {

std::size_t utf8_sequence_length(std::string_view text) {
    if (text.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // Lead bytes C0 and C1 (which could only encode overlong 2-byte forms) and F5 to FF fall to
    // the final branch and return 0; so do bare continuation bytes.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // E0 needs a second byte of at least A0 to rule out overlong 3-byte forms, and ED is
        // capped at 9F to rule out surrogates. F0 needs at least 90, and F4 is capped at 8F to
        // stay at or below U+10FFFF.
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as ill-formed.
    if (text.size() < n) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    return n;
}

bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        const auto n = utf8_sequence_length(text);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

std::string replace_invalid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto n = utf8_sequence_length(text);
        // Only one byte is skipped per bad sequence. For example, a truncated "\xE2\x82" becomes
        // two U+FFFD, one for E2 and one for the orphaned 82.
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
        }
    }
    return out;
}

}  // namespace karvo
