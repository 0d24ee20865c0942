/*
 * Converts service policies to and from their words. Stored text that matches no exact lowercase
 * word falls back to Ask.
 */
#include "core/catalog/service_policy_value.hpp"

namespace karvo::core {

ServicePolicy policy_from_stored(std::string_view text) {
    return policy_from_word(text).value_or(ServicePolicy::Ask);
}

std::optional<ServicePolicy> policy_from_word(std::string_view text) {
    if (text == "allow") return ServicePolicy::Allow;
    if (text == "ask") return ServicePolicy::Ask;
    if (text == "deny") return ServicePolicy::Deny;
    return std::nullopt;
}

std::string_view policy_text(ServicePolicy policy) {
    switch (policy) {
        case ServicePolicy::Allow:
            return "allow";
        case ServicePolicy::Deny:
            return "deny";
        case ServicePolicy::Ask:
            // Ask breaks out to the final return, which also covers any value outside the three
            // enumerators.
            break;
    }
    return "ask";
}

}  // namespace karvo::core
