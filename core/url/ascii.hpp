#pragma once

#include <string>

namespace karvo::core::ascii {

// Byte tests of the URL module; bytes above 0x7F are never letters or digits here.
constexpr bool is_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// 0..15 for a hex digit of either case, -1 otherwise.
constexpr int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char to_lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

inline void lowercase(std::string& s) {
    for (char& c : s) c = to_lower(c);
}

}  // namespace karvo::core::ascii
