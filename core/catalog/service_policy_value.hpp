#pragma once

#include <optional>
#include <string_view>

namespace karvo::core {

// Whether the user may open a service: offered, pending a decision, or ignored. The order is
// the order of the catalog listing.
enum class ServicePolicy : unsigned char { Allow, Ask, Deny };

// A stored policy text: "allow" and "deny" are themselves, every other text reads as Ask.
ServicePolicy policy_from_stored(std::string_view text);

// The exact words "allow", "ask", "deny"; nothing for any other text (case matters).
std::optional<ServicePolicy> policy_from_word(std::string_view text);

std::string_view policy_text(ServicePolicy policy);

}  // namespace karvo::core
