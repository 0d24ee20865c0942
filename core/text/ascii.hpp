#pragma once

#include <string>
#include <string_view>

namespace karvo::core {

constexpr bool is_ascii_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr bool all_ascii_hex(std::string_view text) {
    for (char c : text) {
        if (!is_ascii_hex_digit(c)) return false;
    }
    return true;
}

// Maps 'A'..'Z' to 'a'..'z' and leaves every other byte as it is.
std::string ascii_lowercase(std::string_view text);

// The text without its trailing '.' characters.
std::string_view strip_trailing_dots(std::string_view text);

}  // namespace karvo::core
