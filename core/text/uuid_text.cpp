/*
 * Checks, normalises, finds and generates UUID texts in the hyphenated 8-4-4-4-12 form.
 * is_uuid_text is the common test. normalize_uuid lower-cases before applying it, and
 * contains_uuid slides it over 36-byte windows. uuid_v4_text formats sixteen bytes, and
 * random_uuid_v4 feeds it from OpenSSL's random generator.
 */
#include "core/text/uuid_text.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo::core {
namespace {

constexpr std::size_t kUuidLength = 36;

bool is_char_boundary(std::string_view text, std::size_t i) {
    // A byte of the form 10xxxxxx continues a UTF-8 sequence. The end of the text also counts as a
    // boundary.
    return i >= text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
}

}  // namespace

bool is_uuid_text(std::string_view text) {
    std::string_view t = strip_trailing_dots(trim_white_space(text));
    // Only a lower-case ".local" matches, since nothing is lower-cased before this test.
    if (t.ends_with(".local")) t.remove_suffix(6);
    static constexpr std::array<std::size_t, 5> kGroups = {8, 4, 4, 4, 12};
    std::size_t start = 0;
    for (std::size_t g = 0; g < kGroups.size(); ++g) {
        const std::size_t dash = t.find('-', start);
        const bool last = g + 1 == kGroups.size();
        // The last group runs to the end and may hold no further dash.
        if (last != (dash == std::string_view::npos)) return false;
        const std::string_view part = t.substr(start, last ? std::string_view::npos : dash - start);
        if (part.size() != kGroups[g] || !all_ascii_hex(part)) return false;
        // After the last group, dash is npos and start wraps to zero, but the loop ends there so
        // that value is never read.
        start = dash + 1;
    }
    return true;
}

std::optional<std::string> normalize_uuid(std::string_view text) {
    std::string t = ascii_lowercase(trim_white_space(text));
    if (!is_uuid_text(t)) return std::nullopt;
    return t;
}

bool contains_uuid(std::string_view text) {
    if (text.size() < kUuidLength) return false;
    for (std::size_t i = 0; i + kUuidLength <= text.size(); ++i) {
        // Windows that would start or end inside a multi-byte character are skipped, so a match
        // never splits a character.
        if (!is_char_boundary(text, i) || !is_char_boundary(text, i + kUuidLength)) continue;
        if (is_uuid_text(text.substr(i, kUuidLength))) return true;
    }
    return false;
}

std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes) {
    // Keeps the low nibble of byte 6 under the version nibble and the low six bits of byte 8 under
    // the variant bits. For example, 0xff becomes 0x4f in byte 6 and 0xbf in byte 8.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(kUuidLength);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give byte groups of 4, 2, 2, 2 and 6, which are 8, 4,
        // 4, 4 and 12 hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(kHex[bytes[i] >> 4]);
        text.push_back(kHex[bytes[i] & 0x0F]);
    }
    return text;
}

std::expected<std::string, std::string> random_uuid_v4() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        std::array<char, 256> message{};
        // ERR_error_string_n writes at most message.size() bytes including a terminating NUL, so
        // message.data() reads as a C string.
        ERR_error_string_n(ERR_get_error(), message.data(), message.size());
        return std::unexpected(std::string("random source: ") + message.data());
    }
    return uuid_v4_text(bytes);
}

}  // namespace karvo::core
