/*
 * Converts AmbiguityReason to and from its stored text; parsing matches the two spellings exactly,
 * case included, and gives nullopt for anything else.
 */
#include "core/identity/ambiguity.hpp"

namespace karvo::core {

std::string_view stored_text(AmbiguityReason v) {
    return v == AmbiguityReason::HostnameCollision ? "hostname-collision"
                                                   : "conflicting-strong-keys";
}

std::optional<AmbiguityReason> parse_ambiguity_reason(std::string_view text) {
    if (text == "hostname-collision") return AmbiguityReason::HostnameCollision;
    if (text == "conflicting-strong-keys") return AmbiguityReason::ConflictingStrongKeys;
    return std::nullopt;
}

}  // namespace karvo::core
