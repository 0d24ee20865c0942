/*
 * Finds and removes C0, C1 and DEL characters by first repairing the text to valid UTF-8 and then
 * stepping through it one encoded character at a time, so each test starts at a lead byte and a
 * two-byte sequence always has its second byte.
 */
#include "src/control/control_text.hpp"

#include "core/base/unicode.hpp"

namespace karvo {
namespace {

// On valid UTF-8 the lead byte alone gives the length, e.g. 0xC2 gives 2 and 0xE2 gives 3.
std::size_t sequence_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// On valid UTF-8: the character at `at` is U+0000–U+001F, U+007F or U+0080–U+009F.
bool is_control_at(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    return lead < 0x20 || lead == 0x7F ||
           (lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F);
}

}  // namespace

bool has_control_character(std::string_view text) {
    const std::string valid = core::to_valid_utf8(text);
    for (std::size_t at = 0; at < valid.size();
         at += sequence_length(static_cast<unsigned char>(valid[at]))) {
        if (is_control_at(valid, at)) return true;
    }
    return false;
}

std::string strip_control_characters(std::string_view text, std::size_t max_characters) {
    const std::string valid = core::to_valid_utf8(text);
    std::string out;
    std::size_t kept = 0;
    std::size_t at = 0;
    // The limit counts kept characters, not bytes or dropped ones.
    while (at < valid.size() && kept < max_characters) {
        const std::size_t length = sequence_length(static_cast<unsigned char>(valid[at]));
        if (!is_control_at(valid, at)) {
            out.append(valid, at, length);
            ++kept;
        }
        at += length;
    }
    return out;
}

}  // namespace karvo
