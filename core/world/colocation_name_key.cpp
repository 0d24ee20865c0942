/*
 * Normalises a device name so that, for example, "Printer.local." and "printer (2)" both give
 * "printer".
 */
#include "core/world/colocation_name_key.hpp"

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo::core {

std::string colocation_name_key(std::string_view name) {
    std::string text = ascii_lowercase(strip_trailing_dots(trim_white_space(name)));
    constexpr std::string_view kLocal = ".local";
    std::string_view view = text;
    // The size check keeps a name that is only ".local" whole instead of emptying it.
    if (view.size() > kLocal.size() && view.ends_with(kLocal)) view.remove_suffix(kLocal.size());
    view = trim_white_space(view);
    if (const auto cut = view.find(" ("); cut != std::string_view::npos) view = view.substr(0, cut);
    return std::string(trim_white_space(view));
}

}  // namespace karvo::core
