#pragma once

// The refusals of the manual-entry and inspection routes, each a `Reject` with its code, status
// and message.

#include <cstdio>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/world/manual_entry.hpp"
#include "src/actor/world_actor_requests.hpp"
#include "src/entries/inspection_limiter.hpp"
#include "src/http/error_replies.hpp"

namespace karvo {

Reject make_reject(std::uint16_t status, std::string_view code, std::string_view message);

// The world's refusal with its code, status and message; only "superseded" carries the
// current observation and the revision.
Reject entry_error(const core::EntryError& error, std::uint64_t revision);

// Any failure of a manual-entry operation sent to the world actor.
Reject manual_entry_request_error(const ManualEntryRequestFailure& failure);

// 503 "stopped": the world actor has ended.
Reject stopped_reject();

// 409 "superseded" naming the pin's current observation (or none) and the revision.
Reject superseded_reject(std::optional<core::ObservationId> current, std::uint64_t revision);

// Prints "manual entry: <text>" on standard error; the user only sees 500 "internal".
Reject internal_reject(std::string_view text);

template <class T>
std::expected<T, Reject> internal_on_error(std::expected<T, std::string> result) {
    if (!result) return std::unexpected(internal_reject(result.error()));
    return std::move(*result);
}

// The referenced value, else 400 "unknown_entity".
template <class T>
std::expected<const T*, Reject> require_entity(const T* entity) {
    if (!entity) return std::unexpected(make_reject(400, "unknown_entity", "这台设备已经不在了"));
    return entity;
}

// The lasting key, else 400 "no_lasting_key".
std::expected<std::string, Reject> require_lasting_key(std::optional<std::string> key);

// 429 "rate_limited".
Reject rate_limited_reject();

// A permit of the shared inspection limiter, or the 429 refusal. Never waits.
std::expected<InspectionPermit, Reject> acquire_inspect_slot(
    const std::shared_ptr<InspectionLimiter>& limiter);

}  // namespace karvo
