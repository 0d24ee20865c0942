/*
 * Declares the control-state model: statuses, summary, parameter and action descriptions,
 * readiness flags and the adapter report they are built from. It also declares the builders and
 * the two JSON writers implemented alongside it.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/ids.hpp"
#include "core/json/json_text.hpp"
#include "src/control/control_adapter.hpp"

namespace karvo {

// The declaration order indexes the word table in `control_status_text`; a new value needs a word
// there in the same position.
enum class ControlStatus : std::uint8_t {
    NotGranted,
    Unauthorized,
    Unreachable,
    ProtocolError,
    Ready,
    ReadOnly,
};

std::string_view control_status_text(ControlStatus status);

struct ControlFact {
    std::string key;
    std::string value;
    friend bool operator==(const ControlFact&, const ControlFact&) = default;
};

struct ControlSummary {
    std::optional<std::string> state;
    std::optional<std::string> source;
    std::optional<std::uint8_t> volume;
    std::optional<bool> mute;  // none: unknown
    std::vector<ControlFact> facts;
    friend bool operator==(const ControlSummary&, const ControlSummary&) = default;
};

// The declaration order indexes a three-word table; a new value needs a word there as well.
enum class ActionPlacement : std::uint8_t { Tile, Detail, Confirmed };

std::string_view action_placement_text(ActionPlacement placement);

// Min, max and step are published to clients as they stand.
struct IntegerParameter {
    std::int64_t min = 0;
    std::int64_t max = 0;
    std::int64_t step = 1;
    friend bool operator==(const IntegerParameter&, const IntegerParameter&) = default;
};
struct BooleanParameter {
    friend bool operator==(const BooleanParameter&, const BooleanParameter&) = default;
};
struct ChoiceOption {
    std::string id;
    std::string label;
    friend bool operator==(const ChoiceOption&, const ChoiceOption&) = default;
};
struct ChoiceParameter {
    std::vector<ChoiceOption> options;
    friend bool operator==(const ChoiceParameter&, const ChoiceParameter&) = default;
};
using ParameterType = std::variant<IntegerParameter, BooleanParameter, ChoiceParameter>;

struct ParameterSpec {
    std::string name;
    ParameterType type;
    // Written under "current" only when present.
    std::optional<JsonValue> current;
    friend bool operator==(const ParameterSpec&, const ParameterSpec&) = default;
};

// `pending` is set by `build_control_state` from the recorded pending action, overriding whatever
// the report had.
struct ActionView {
    std::string id;
    ActionPlacement placement = ActionPlacement::Tile;
    // Enabled unless the report says otherwise.
    bool enabled = true;
    bool pending = false;
    bool destructive = false;
    bool requires_confirmation = false;
    std::vector<ParameterSpec> parameters;
    friend bool operator==(const ActionView&, const ActionView&) = default;
};

struct Readiness {
    bool discovered = false;
    bool enriched = false;
    bool reachable = false;
    bool controllable = false;
    bool authorized = false;
    bool action_available = false;
    friend bool operator==(const Readiness&, const Readiness&) = default;
};

struct ControlState {
    std::string capability_id;
    ControlAdapter adapter = ControlAdapter::UpnpAv;
    std::string state_revision;
    // Defaults to Unreachable.
    ControlStatus status = ControlStatus::Unreachable;
    Readiness readiness;
    ControlSummary summary;
    std::vector<ActionView> actions;
};

// What one successful state query of an adapter found. The default value is the empty report.
struct AdapterReport {
    ControlSummary summary;
    std::vector<ActionView> actions;
    // Copied into the readiness flags.
    bool enriched = false;
};

ControlState build_control_state(core::CapabilityId capability, ControlAdapter adapter,
                                 ControlStatus status, bool authorized, const AdapterReport& report,
                                 const std::optional<std::string>& pending_action);

// The revision of a status, summary and kept actions: SHA-256 hex of their compact text.
std::string control_state_revision(ControlStatus status, const ControlSummary& summary,
                                   const std::vector<ActionView>& actions);

// Keys in declared order, as GET of a capability's control answers.
JsonRecord control_state_record(const ControlState& state);
// The same values with every object's keys in byte order, for states inside other answers.
JsonValue control_state_value(const ControlState& state);

}  // namespace karvo
