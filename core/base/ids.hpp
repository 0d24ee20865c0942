#pragma once

#include <compare>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace karvo::core {

using u128 = unsigned __int128;

// Decimal text of a 128-bit value: no sign, no leading zeros, "0" for zero.
std::string u128_text(u128 value);

// Reads an optional "+" and one or more ASCII digits up to 2^128 - 1 (leading zeros allowed).
// The error is the bare reason text, one of the three the integer parser gives.
std::expected<u128, std::string> parse_u128(std::string_view text);

// One wrapper per identifier kind so that maps keyed by one kind never take another.
template <class Tag>
struct Id {
    u128 value = 0;

    constexpr Id() = default;
    constexpr explicit Id(u128 v) : value(v) {}
    friend constexpr bool operator==(Id, Id) = default;
    friend constexpr std::strong_ordering operator<=>(Id a, Id b) {
        return a.value < b.value   ? std::strong_ordering::less
               : a.value > b.value ? std::strong_ordering::greater
                                   : std::strong_ordering::equal;
    }
};

struct EntityTag {};
struct ObservationTag {};
struct CapabilityTag {};
struct EndpointTag {};

using EntityId = Id<EntityTag>;
using ObservationId = Id<ObservationTag>;
using CapabilityId = Id<CapabilityTag>;
using EndpointId = Id<EndpointTag>;

template <class Tag>
std::string id_text(Id<Tag> id) {
    return u128_text(id.value);
}

// Debug form used in error texts: "EntityId(42)", "ObservationId(7)".
std::string display(EntityId id);
std::string display(ObservationId id);

// Parses an identifier's decimal text; fails with "{label} id {text}: {reason}".
std::expected<u128, std::string> parse_id_text(std::string_view text, std::string_view label);

template <class IdType>
std::expected<IdType, std::string> parse_id(std::string_view text, std::string_view label) {
    auto v = parse_id_text(text, label);
    if (!v) return std::unexpected(std::move(v.error()));
    return IdType(*v);
}

}  // namespace karvo::core

template <class Tag>
struct std::hash<karvo::core::Id<Tag>> {
    std::size_t operator()(karvo::core::Id<Tag> id) const noexcept {
        const auto lo = static_cast<unsigned long long>(id.value);
        const auto hi = static_cast<unsigned long long>(id.value >> 64);
        return std::hash<unsigned long long>{}(lo ^ (hi * 0x9e3779b97f4a7c15ULL));
    }
};
