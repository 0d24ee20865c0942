#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "core/base/enums.hpp"
#include "core/base/ip_addr.hpp"
#include "core/base/timestamp.hpp"
#include "core/observe/observation.hpp"
#include "core/world/records.hpp"

namespace karvo::core {

// Whether a subject is still backed by a live observation, and if not, since when.
struct Supported {
    friend bool operator==(const Supported&, const Supported&) = default;
};
// Every existing observation behind the subject has ended; `at` is the latest end.
struct LostAt {
    Timestamp at;
    friend bool operator==(const LostAt&, const LostAt&) = default;
};
// No edge of the subject names an existing observation.
struct NoSupport {
    friend bool operator==(const NoSupport&, const NoSupport&) = default;
};
using SupportState = std::variant<Supported, LostAt, NoSupport>;

// A subject whose support ended stays stale this long, then turns absent.
inline constexpr std::int64_t kStalePeriodSeconds = 86400;
// An entity whose support ended this long ago (and whose services are gone) is settled away.
inline constexpr std::int64_t kAgingPeriodSeconds = 2 * kStalePeriodSeconds;
// An entity that never had support is settled away this long after its creation.
inline constexpr std::int64_t kUnsupportedAgingSeconds = 86400;
// The expiry of a locator backed by an observation that never expires: 9999-01-01T00:00:00Z.
inline constexpr Timestamp kLocatorNoExpiry{253370764800, 0};

// Adds one supporting observation to the running answer for its subject; the walk starts at
// NoSupport. A live observation settles it at Supported; otherwise the later end wins (a
// retraction time, else the expiry).
void fold_support(SupportState& state, const Observation& observation, const Timestamp& now);

// Current while supported; stale until the end plus the stale period; absent from then on and
// for a subject without support.
Presence presence_for(const SupportState& state, const Timestamp& now);

// When an entity with no present capability is due for settling: two stale periods after its
// support ended, or a day after its creation when it never had any; none while supported.
std::optional<Timestamp> settling_deadline(const Entity& entity, const SupportState& state);
bool is_aged_out(const Entity& entity, const SupportState& state, const Timestamp& now);

// The scope the observation gave the address; unknown when it names no such address.
AddressScope scope_in(const Observation& observation, const IpAddr& ip);

}  // namespace karvo::core
