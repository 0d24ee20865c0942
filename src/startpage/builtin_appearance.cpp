/*
 * Installs the built-in skins first and stops on their failure; the locales are installed only
 * after the skins succeed.
 */
#include "src/startpage/builtin_appearance.hpp"

#include "src/startpage/locale_library.hpp"
#include "src/startpage/skin_library.hpp"

namespace karvo {

std::expected<void, std::string> seed_builtin_appearance(AppearanceStore& store) {
    if (auto skins = install_builtin_skins(store); !skins) return skins;
    return install_builtin_locales(store);
}

}  // namespace karvo
