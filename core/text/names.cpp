/*
 * Normalises host names and UDN texts into ASCII-lower-cased comparison keys.
 */
#include "core/text/names.hpp"

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo::core {

std::string normalize_hostname(std::string_view text) {
    std::string out = ascii_lowercase(strip_trailing_dots(trim_white_space(text)));
    // The suffix test runs after lower-casing, so ".LOCAL" goes too. For example, " Printer.Local.
    // " gives "printer".
    if (out.ends_with(".local")) out.resize(out.size() - 6);
    return out;
}

std::string normalize_udn(std::string_view text) {
    std::string_view t = trim_white_space(text);
    while (t.starts_with("uuid:")) t.remove_prefix(5);
    while (t.starts_with("UUID:")) t.remove_prefix(5);
    return ascii_lowercase(trim_white_space(t));
}

}  // namespace karvo::core
