/*
 * Flags TXT record keys whose values may carry secrets.
 */
#include "core/text/txt_keys.hpp"

#include <array>

namespace karvo::core {

bool is_sensitive_key(std::string_view key) {
    // These three keys match only when whole. The six parts below match anywhere, so
    // "admin_password" is caught through "passw".
    if (key == "authtag" || key == "pk" || key == "pi") return true;
    static constexpr std::array<std::string_view, 6> kParts = {"passw",  "secret",  "token",
                                                               "apikey", "api_key", "community"};
    for (auto part : kParts) {
        if (key.find(part) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace karvo::core
