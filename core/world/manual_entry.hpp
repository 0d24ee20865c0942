#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/ids.hpp"
#include "core/world/records.hpp"

namespace karvo::core {

enum class EntryErrorKind : std::uint8_t {
    Superseded,     // the edited version was already retracted
    Missing,        // no observation has the id
    NotManual,      // not a manual observation, or no usable pin
    PinMismatch,    // the new version has no pin or another one
    NoEntry,        // not exactly one pin, Entry and manual capability; or not found once stored
    HostRequired,   // nothing to tie the entry to
    HostAmbiguous,  // the keys are ambiguous
    MixedHost,      // a site key among others, or sites and devices tied together
};

// The refusal of a manual-entry operation.
struct EntryError {
    EntryErrorKind kind = EntryErrorKind::NoEntry;
    std::optional<ObservationId> current;  // Superseded: the pin's current version, if any
    friend bool operator==(const EntryError&, const EntryError&) = default;
};

// "superseded", "missing", "not_manual", ... the code the client is told.
std::string_view entry_error_code(EntryErrorKind kind);

struct ManualEditOutcome {
    ObservationId observation_id;  // the active manual observation after the edit
    std::vector<WorldChange> changes;
    std::uint64_t revision = 0;
};

}  // namespace karvo::core
