#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/version.hpp"
#include "core/json/json_text.hpp"
#include "src/async/locked.hpp"

namespace karvo {

// Where the pending update stands; the middle three are the busy phases of an install.
enum class UpdatePhase : std::uint8_t { Available, Downloading, Installing, Restarting, Failed };

std::string_view update_phase_text(UpdatePhase phase);
bool is_busy(UpdatePhase phase);

// The newer version the release server announced and what became of installing it.
struct UpdateOffer {
    std::optional<std::string> version;
    std::optional<std::string> ignored;  // in memory only: a restart forgets it
    UpdatePhase phase = UpdatePhase::Available;
    std::optional<std::string> error;  // the stage word of the last failed install
};

// The one offer of the process, empty at start. Its lock is held only to read or set fields.
Locked<UpdateOffer>& update_offer();

// The offer as JSON, or null when no version is announced. `running_version` decides
// "automatic" (false for a development build).
JsonValue offer_json(const UpdateOffer& offer, std::string_view running_version = core::kVersion);

// The pending update {"version", "ignored", "phase", "error", "automatic"}, read under the
// offer's lock; null when no update is pending. Cannot fail.
JsonValue update_offer_json();

}  // namespace karvo
