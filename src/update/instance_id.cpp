/*
 * Gives each installation a stable UUID kept in the data directory's instance-id file. A stored
 * value in any accepted UUID spelling is normalised to lower-case hyphenated text. Otherwise a
 * random version 4 UUID is made, from OpenSSL's generator or from the clock when that fails. The
 * new value is written through a temporary file and a rename.
 */
#include "src/update/instance_id.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <fstream>
#include <system_error>

#include "core/base/unicode.hpp"
#include "src/platform/text_file.hpp"

namespace karvo {
namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower_char(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool starts_with_ascii_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // The prefix must already be lower case, because only the text side is folded.
        if (lower_char(text[i]) != prefix[i]) return false;
    }
    return true;
}

// The 32 digits of the hyphenated form, or nothing.
std::optional<std::string> hyphenated_digits(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // In the 36-character form the hyphens sit at 8, 13, 18 and 23, which leaves the 32 digits
        // of the 8-4-4-4-12 groups.
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place) {
            if (text[i] != '-') return std::nullopt;
        } else {
            if (!is_hex(text[i])) return std::nullopt;
            digits += lower_char(text[i]);
        }
    }
    return digits;
}

std::string with_hyphens(std::string_view digits) {
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Positions 8, 12, 16 and 20 of the 32 digits are where the 8-4-4-4-12 groups meet.
        if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
        out += digits[i];
    }
    return out;
}

std::array<std::uint8_t, 16> random_16() {
    std::array<std::uint8_t, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // Without the system's random source the clock still keeps two installations apart.
        auto ticks =
            static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Bytes 0 to 7 take the tick count's bytes from the lowest up; bytes 8 to 15 take
            // those of the value after one multiply-add step.
            bytes[i] = static_cast<std::uint8_t>(ticks >> ((i % 8) * 8));
            if (i == 7) ticks = ticks * 6364136223846793005ULL + 1442695040888963407ULL;
        }
    }
    return bytes;
}

}  // namespace

std::optional<std::string> canonical_uuid_text(std::string_view text) {
    if (text.size() == 32) {
        std::string digits;
        for (char c : text) {
            if (!is_hex(c)) return std::nullopt;
            digits += lower_char(c);
        }
        return with_hyphens(digits);
    }
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
        // substr(1, 36) drops the braces, and the hyphenated form inside is checked below.
        text = text.substr(1, 36);
    } else if (starts_with_ascii_nocase(text, "urn:uuid:")) {
        text.remove_prefix(9);
    }
    auto digits = hyphenated_digits(text);
    if (!digits) return std::nullopt;
    return with_hyphens(*digits);
}

std::string uuid_v4_text(std::array<std::uint8_t, 16> random) {
    // The high nibble of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10,
    // the variant; for example 0xff becomes 0x4f in byte 6 and 0xbf in byte 8.
    random[6] = static_cast<std::uint8_t>((random[6] & 0x0f) | 0x40);
    random[8] = static_cast<std::uint8_t>((random[8] & 0x3f) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string digits;
    for (std::uint8_t b : random) {
        digits += kHex[b >> 4];
        digits += kHex[b & 0x0f];
    }
    return with_hyphens(digits);
}

std::string instance_identifier(const std::filesystem::path& data_dir) {
    const auto path = data_dir / "instance-id";
    if (auto text = read_utf8_file(path)) {
        // A stored value in another accepted spelling is returned in canonical form, but the file
        // itself is not rewritten.
        if (auto id = canonical_uuid_text(core::trim_white_space(*text))) return *id;
    }
    std::string id = uuid_v4_text(random_16());
    const auto temp = data_dir / ".instance-id.tmp";
    bool written = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << id << '\n';
        out.flush();
        // Checking the stream after the flush catches a failed open as well as a failed write.
        written = static_cast<bool>(out);
    }
    std::error_code ec;
    if (written) std::filesystem::rename(temp, path, ec);
    // On any failure the temporary file is removed and the new id is still returned, so the next
    // start makes yet another one.
    if (!written || ec) std::filesystem::remove(temp, ec);
    return id;
}

}  // namespace karvo
