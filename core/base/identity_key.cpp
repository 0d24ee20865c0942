/*
 * Writes a key as its capitalised class name, a colon, then its value unchanged.
 */
#include "core/base/identity_key.hpp"

namespace karvo::core {

std::string key_text(const IdentityKey& key) {
    std::string out(display_name(key.key_class));
    out.push_back(':');
    out.append(key.value);
    return out;
}

}  // namespace karvo::core
