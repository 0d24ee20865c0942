/*
 * Byte-level ASCII helpers: a lower-caser that returns a copy, and a trimmer that returns a
 * narrower view over the caller's text.
 */
#include "core/text/ascii.hpp"

namespace karvo::core {

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view strip_trailing_dots(std::string_view text) {
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return text;
}

}  // namespace karvo::core
