/*
 * Finds one package's SHA-256 digest in a checksum list of the form sha256sum writes. Each line is
 * split at its first Unicode white-space character into a token and a name. The name loses its
 * leading white space and any '*' binary markers. The first line whose name matches and whose
 * token is 64 hexadecimal digits gives the answer, lower-cased.
 */
#include "src/update/checksum_list.hpp"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

#include "core/base/unicode.hpp"

namespace karvo {

namespace {

// Where the first white-space character of `text` starts, or npos.
std::size_t first_white_space(std::string_view text) {
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c = 0;
        // U8_NEXT moves i past one code point and gives a negative c for an ill-formed sequence,
        // which never counts as white space.
        U8_NEXT(text.data(), i, length, c);
        if (c >= 0 && core::is_white_space(static_cast<char32_t>(c))) {
            return static_cast<std::size_t>(start);
        }
    }
    return std::string_view::npos;
}

// The text from its first character that is not white space to its end.
std::string_view without_leading_white_space(std::string_view text) {
    const std::string_view both = core::trim_white_space(text);
    if (both.empty()) return {};
    // The offset of the trimmed view inside the original keeps any trailing white space; for "  a
    // b " the result is "a b ".
    return text.substr(static_cast<std::size_t>(both.data() - text.data()));
}

bool is_digest_token(std::string_view token) {
    return token.size() == 64 && std::all_of(token.begin(), token.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

}  // namespace

std::string package_name(std::string_view arch) {
    return fmt::format("linux-{}.tar.gz", arch);
}

std::optional<std::string> listed_digest(std::string_view list, std::string_view package) {
    const std::string text = core::to_valid_utf8(list);
    std::string_view rest_of_text = text;
    while (!rest_of_text.empty()) {
        const std::size_t end = rest_of_text.find('\n');
        std::string_view line = rest_of_text.substr(0, end);
        rest_of_text =
            end == std::string_view::npos ? std::string_view{} : rest_of_text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const std::size_t split = first_white_space(line);
        // A line with no white space, such as an empty line, names nothing and is skipped.
        if (split == std::string_view::npos) continue;
        const std::string_view token = line.substr(0, split);
        std::string_view name = without_leading_white_space(line.substr(split));
        while (name.starts_with('*')) name.remove_prefix(1);
        if (name != package || !is_digest_token(token)) continue;
        std::string digest(token);
        // Adding 32 maps the ASCII letters 'A' to 'F' onto 'a' to 'f'; digits and lower-case
        // letters pass through unchanged.
        std::transform(digest.begin(), digest.end(), digest.begin(), [](char c) {
            return (c >= 'A' && c <= 'F') ? static_cast<char>(c + 32) : c;
        });
        return digest;
    }
    return std::nullopt;
}

}  // namespace karvo
