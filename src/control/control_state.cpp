/*
 * Turns control states into JSON and builds them from adapter reports. One set of templates writes
 * both key orders, `JsonRecord` keeping insertion order and `JsonValue` sorting. Enum words come
 * from fixed arrays, and the state revision is a hash of the sorted, compact JSON of the status,
 * summary and parts of each action.
 */
#include "src/control/control_state.hpp"

#include <array>

#include "src/fetch/icon_hash.hpp"

namespace karvo {
namespace {

// One writer for both key orders: JsonRecord keeps the order set here, JsonValue sorts.
template <class Json>
Json summary_json(const ControlSummary& summary) {
    Json object = Json::object();
    // Absent optionals are left out entirely rather than written as null; facts appear only when
    // there are any.
    if (summary.state) object["state"] = *summary.state;
    if (summary.source) object["source"] = *summary.source;
    // Written as an unsigned number in the range 0 to 255.
    if (summary.volume) object["volume"] = static_cast<unsigned>(*summary.volume);
    if (summary.mute) object["mute"] = *summary.mute;
    if (!summary.facts.empty()) {
        Json facts = Json::array();
        for (const ControlFact& fact : summary.facts) {
            Json item = Json::object();
            item["key"] = fact.key;
            item["value"] = fact.value;
            facts.push_back(std::move(item));
        }
        object["facts"] = std::move(facts);
    }
    return object;
}

template <class Json>
Json parameter_json(const ParameterSpec& spec) {
    Json object = Json::object();
    object["name"] = spec.name;
    if (const auto* integer = std::get_if<IntegerParameter>(&spec.type)) {
        object["type"] = "integer";
        object["min"] = integer->min;
        object["max"] = integer->max;
        object["step"] = integer->step;
    } else if (std::holds_alternative<BooleanParameter>(spec.type)) {
        object["type"] = "boolean";
    } else {
        object["type"] = "choice";
        Json options = Json::array();
        for (const ChoiceOption& option : std::get<ChoiceParameter>(spec.type).options) {
            Json item = Json::object();
            item["id"] = option.id;
            item["label"] = option.label;
            options.push_back(std::move(item));
        }
        object["options"] = std::move(options);
    }
    // The current value is round-tripped through its text so the same value fits either JSON type.
    if (spec.current) object["current"] = Json::parse(write_json(*spec.current));
    return object;
}

template <class Json>
Json action_json(const ActionView& action) {
    Json object = Json::object();
    object["id"] = action.id;
    object["placement"] = action_placement_text(action.placement);
    object["enabled"] = action.enabled;
    object["pending"] = action.pending;
    object["destructive"] = action.destructive;
    object["requires_confirmation"] = action.requires_confirmation;
    if (!action.parameters.empty()) {
        Json parameters = Json::array();
        for (const ParameterSpec& spec : action.parameters) {
            parameters.push_back(parameter_json<Json>(spec));
        }
        object["parameters"] = std::move(parameters);
    }
    return object;
}

template <class Json>
Json state_json(const ControlState& state) {
    Json object = Json::object();
    object["capability_id"] = state.capability_id;
    object["adapter"] = control_adapter_text(state.adapter);
    object["state_revision"] = state.state_revision;
    object["status"] = control_status_text(state.status);
    Json readiness = Json::object();
    readiness["discovered"] = state.readiness.discovered;
    readiness["enriched"] = state.readiness.enriched;
    readiness["reachable"] = state.readiness.reachable;
    readiness["controllable"] = state.readiness.controllable;
    readiness["authorized"] = state.readiness.authorized;
    readiness["action_available"] = state.readiness.action_available;
    object["readiness"] = std::move(readiness);
    object["summary"] = summary_json<Json>(state.summary);
    Json actions = Json::array();
    for (const ActionView& action : state.actions) actions.push_back(action_json<Json>(action));
    object["actions"] = std::move(actions);
    return object;
}

}  // namespace

std::string_view control_status_text(ControlStatus status) {
    static constexpr std::array<std::string_view, 6> kWords = {
        "not_granted", "unauthorized", "unreachable", "protocol_error", "ready", "read_only"};
    // Indexed by the enum's value, so the word order must match the enum's declaration order.
    // Example: Ready is value 4, giving "ready".
    return kWords[static_cast<std::size_t>(status)];
}

std::string_view action_placement_text(ActionPlacement placement) {
    static constexpr std::array<std::string_view, 3> kWords = {"tile", "detail", "confirmed"};
    return kWords[static_cast<std::size_t>(placement)];
}

// For each action only the id, the enabled flag and the parameters count. Pending, placement,
// destructive and confirmation flags do not change the revision. Sorted keys keep the text, and so
// the hash, stable.
std::string control_state_revision(ControlStatus status, const ControlSummary& summary,
                                   const std::vector<ActionView>& actions) {
    JsonValue kept = JsonValue::array();
    for (const ActionView& action : actions) {
        JsonValue parameters = JsonValue::array();
        for (const ParameterSpec& spec : action.parameters) {
            parameters.push_back(parameter_json<JsonValue>(spec));
        }
        kept.push_back(JsonValue::array({action.id, action.enabled, std::move(parameters)}));
    }
    const JsonValue whole = JsonValue::array(
        {control_status_text(status), summary_json<JsonValue>(summary), std::move(kept)});
    return icon_hash(write_json(whole));
}

ControlState build_control_state(core::CapabilityId capability, ControlAdapter adapter,
                                 ControlStatus status, bool authorized, const AdapterReport& report,
                                 const std::optional<std::string>& pending_action) {
    ControlState state;
    // Only Ready and ReadOnly mean the device answered; only then can actions appear and reachable
    // be true.
    const bool answered = status == ControlStatus::Ready || status == ControlStatus::ReadOnly;
    state.status = status;
    if (answered) {
        // Any adapter other than UpnpAv is shown as read-only even when its report answered.
        if (adapter != ControlAdapter::UpnpAv) state.status = ControlStatus::ReadOnly;
        if (authorized) state.actions = report.actions;
    }
    // The summary is copied for every status; refusal states pass an empty report.
    state.summary = report.summary;
    // Computed before pending flags are set; pending is not part of the revision anyway.
    state.state_revision = control_state_revision(state.status, state.summary, state.actions);
    bool available = false;
    for (ActionView& action : state.actions) {
        // At most one action is pending: the one whose id equals the recorded name.
        action.pending = pending_action && *pending_action == action.id;
        if (action.enabled && !action.pending) available = true;
    }
    // Discovered is always true here; controllable holds only for UpnpAv, whatever the report
    // says.
    state.readiness = Readiness{.discovered = true,
                                .enriched = report.enriched,
                                .reachable = answered,
                                .controllable = adapter == ControlAdapter::UpnpAv,
                                .authorized = authorized,
                                .action_available = available};
    state.capability_id = core::id_text(capability);
    state.adapter = adapter;
    return state;
}

JsonRecord control_state_record(const ControlState& state) {
    return state_json<JsonRecord>(state);
}

JsonValue control_state_value(const ControlState& state) {
    return state_json<JsonValue>(state);
}

}  // namespace karvo
