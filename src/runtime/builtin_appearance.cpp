/*
 * Seeds an appearance store with the built-in skins and passes on the skin library's result;
 * installing the start vocabulary leaves the store as it is.
 */
#include "src/runtime/builtin_appearance.hpp"

#include "src/startpage/skin_library.hpp"

namespace karvo {

std::expected<void, std::string> seed_builtin_appearance(AppearanceStore& store) {
    return install_builtin_skins(store);
}

void install_start_vocabulary(AppearanceStore& /*store*/,
                              std::optional<std::string_view> /*accept*/) {}

}  // namespace karvo
