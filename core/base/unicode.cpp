/*
 * Unicode tests and transforms over UTF-8 text. They walk the bytes with ICU's U8_NEXT through
 * next_scalar and ask ICU for character properties and lower-casing. The searches and the trimming
 * pass over or stop at ill-formed sequences, counting treats each as one character, and
 * to_valid_utf8 turns each into U+FFFD; unicode_lowercase uses to_valid_utf8 before handing text
 * to ICU.
 */
#include "core/base/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "core/base/ascii.hpp"

namespace karvo::core {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes the character at `i` and moves `i` past it; negative for an ill-formed sequence,
// which then covers only its maximal subpart.
std::int32_t next_scalar(std::string_view text, std::size_t& i) {
    // U8_NEXT advances i by at least one byte whenever i < n, which keeps every loop over
    // next_scalar finite.
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::int32_t c = 0;
    U8_NEXT(s, i, n, c);
    return c;
}

template <class Test>
bool any_scalar(std::string_view text, Test test) {
    for (std::size_t i = 0; i < text.size();) {
        const std::int32_t c = next_scalar(text, i);
        // Ill-formed sequences are passed over and never match.
        if (c >= 0 && test(c)) return true;
    }
    return false;
}

}  // namespace

bool contains_control_character(std::string_view text) {
    // The C0 controls, DEL and the C1 controls.
    return any_scalar(text, [](std::int32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); });
}

bool contains_white_space(std::string_view text) {
    return any_scalar(text, [](std::int32_t c) { return u_isUWhiteSpace(c) != 0; });
}

bool is_white_space(char32_t c) {
    // Values past U+10FFFF are not characters, so they are rejected before ICU sees them.
    return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        const std::int32_t c = next_scalar(text, next);
        // Leading trimming stops at the first ill-formed sequence as well as at the first
        // non-space.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the lead byte of the last character (White_Space needs at most 3 bytes).
        std::size_t lead = end - 1;
        // Walks back over at most two trail bytes, so lead ends at most three bytes before end.
        while (lead > begin && end - lead < 3 &&
               U8_IS_TRAIL(static_cast<std::uint8_t>(text[lead]))) {
            --lead;
        }
        std::size_t next = lead;
        const std::int32_t c = next_scalar(text.substr(0, end), next);
        // The decode must end exactly at end; trimming stops if lead landed inside a longer
        // character or the bytes are ill-formed. For a trailing U+3000 (three bytes), lead moves
        // back two bytes and the decode covers all three.
        if (c < 0 || next != end || !u_isUWhiteSpace(c)) break;
        end = lead;
    }
    return text.substr(begin, end - begin);
}

std::string unicode_lowercase(std::string_view text) {
    // Most texts from the network are plain ASCII, whose full lower-casing is the ASCII one.
    if (ascii::is_ascii_text(text)) {
        std::string out(text);
        ascii::lowercase(out);
        return out;
    }
    // Ill-formed bytes are replaced first so that ICU receives well-formed UTF-8; the root locale
    // gives lower-casing with no language-specific rules.
    const std::string valid = to_valid_utf8(text);
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

std::size_t count_scalar_values(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++count) next_scalar(text, i);
    return count;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        if (next_scalar(bytes, i) < 0) return false;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // Each replacement is three bytes and may stand for a single input byte, so the output can be
    // longer than the input.
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t start = i;
        if (next_scalar(bytes, i) < 0) {
            out += kReplacement;
        } else {
            out.append(bytes, start, i - start);
        }
    }
    return out;
}

}  // namespace karvo::core
