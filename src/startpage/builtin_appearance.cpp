#include "src/startpage/builtin_appearance.hpp"

namespace karvo {

std::expected<void, std::string> seed_builtin_appearance(AppearanceStore& /*store*/) {
    return {};
}

void install_start_vocabulary(AppearanceStore& /*store*/,
                              std::optional<std::string_view> /*accept*/) {}

}  // namespace karvo
