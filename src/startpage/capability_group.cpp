#include "src/startpage/capability_group.hpp"

#include <array>
#include <cstddef>

namespace karvo {
namespace {

// The group word of each kind, in kind order.
constexpr std::array<std::string_view, 10> kKindGroups = {
    "network", "storage", "development", "development", "home",
    "home",    "home",    "home",        "application", "unknown"};

}  // namespace

std::string_view capability_group(core::CapabilityKind kind) {
    return kKindGroups[static_cast<std::size_t>(kind)];
}

}  // namespace karvo
