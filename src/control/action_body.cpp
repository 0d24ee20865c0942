/*
 * Reads control request bodies and turns them into action requests. read_action_body accepts empty
 * text, or a strict JSON object that may carry expected_revision, parameters and confirmed.
 * read_grant_body reads a single granted flag. build_action_request matches the action id against
 * a fixed set of names. For the three actions that take a parameter, it calls a reader that finds
 * the declared spec through find_action_parameter and checks both the declared type and the JSON
 * value's type. Any mismatch is returned as an InvalidParameters error.
 */
#include "src/control/action_body.hpp"

#include <set>

namespace karvo {
namespace {

ControlError invalid(std::string message) {
    return {ControlErrorKind::InvalidParameters, std::move(message)};
}

// Only space, tab, newline, form feed and carriage return count; empty text also gives npos and so
// counts as white space.
bool only_white_space(std::string_view text) {
    return text.find_first_not_of(" \t\n\f\r") == std::string_view::npos;
}

// Parses strictly, refusing a key that repeats in one object.
std::optional<JsonValue> parse_strict(std::string_view text) {
    // One set of seen keys per open object, kept as a stack. An object start pushes a set, a key
    // goes into the innermost set, and an object end pops it. For example in {"a":{"a":1},"a":2}
    // the inner "a" sits in its own set, and the second outer "a" is the repeat. Parsing goes on
    // after a repeat, because the callback keeps every value, and the result is refused
    // afterwards.
    std::vector<std::set<std::string>> seen;
    bool repeated = false;
    auto check = [&](int, JsonValue::parse_event_t event, JsonValue& parsed) {
        if (event == JsonValue::parse_event_t::object_start) {
            seen.emplace_back();
        } else if (event == JsonValue::parse_event_t::object_end) {
            if (!seen.empty()) seen.pop_back();
        } else if (event == JsonValue::parse_event_t::key && !seen.empty()) {
            if (!seen.back().insert(parsed.get<std::string>()).second) repeated = true;
        }
        return true;
    };
    // With exceptions turned off, bad syntax gives a discarded value instead of a throw.
    JsonValue value = JsonValue::parse(text.begin(), text.end(), check, false);
    if (value.is_discarded() || repeated) return std::nullopt;
    return value;
}

}  // namespace

std::optional<ActionBody> read_action_body(std::string_view text) {
    ActionBody body;
    // Empty text gives the defaults: no revision, an empty parameters object and confirmed false.
    if (only_white_space(text)) return body;
    const std::optional<JsonValue> value = parse_strict(text);
    if (!value || !value->is_object()) return std::nullopt;
    // A null expected_revision is the same as leaving the key out; any other type that is not a
    // string rejects the whole body.
    if (const auto found = value->find("expected_revision"); found != value->end()) {
        if (found->is_string()) {
            body.expected_revision = found->get<std::string>();
        } else if (!found->is_null()) {
            return std::nullopt;
        }
    }
    if (const auto found = value->find("parameters"); found != value->end()) {
        // Parameters must be an object if present, so that by-name look-ups later work.
        if (!found->is_object()) return std::nullopt;
        body.parameters = *found;
    }
    if (const auto found = value->find("confirmed"); found != value->end()) {
        if (!found->is_boolean()) return std::nullopt;
        body.confirmed = found->get<bool>();
    }
    return body;
}

std::optional<bool> read_grant_body(std::string_view text) {
    // This parse has no duplicate-key check, unlike read_action_body.
    const JsonValue value = JsonValue::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    const auto found = value.find("granted");
    if (found == value.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

std::expected<std::pair<const ParameterSpec*, const JsonValue*>, ControlError>
find_action_parameter(const std::vector<ParameterSpec>& specs, const JsonValue& parameters,
                      std::string_view name) {
    // The name must be declared by the action before the body is looked at. An undeclared name is
    // reported as "not declared" even if the body carries it, and a declared but absent one as
    // "missing parameter".
    const ParameterSpec* spec = nullptr;
    for (const ParameterSpec& s : specs) {
        if (s.name == name) {
            spec = &s;
            break;
        }
    }
    if (!spec) return std::unexpected(invalid("parameter is not declared"));
    const auto found = parameters.find(std::string(name));
    if (found == parameters.end()) return std::unexpected(invalid("missing parameter"));
    return std::pair{spec, &*found};
}

std::expected<bool, ControlError> read_mute_parameter(const std::vector<ParameterSpec>& specs,
                                                      const JsonValue& parameters) {
    auto found = find_action_parameter(specs, parameters, "mute");
    if (!found) return std::unexpected(std::move(found.error()));
    // Two checks: the spec must declare a boolean parameter, and the body's value must be a JSON
    // boolean.
    if (!std::holds_alternative<BooleanParameter>(found->first->type)) {
        return std::unexpected(invalid("parameter type mismatch"));
    }
    if (!found->second->is_boolean()) return std::unexpected(invalid("expected a boolean"));
    return found->second->get<bool>();
}

std::expected<std::int64_t, ControlError> read_volume_parameter(
    const std::vector<ParameterSpec>& specs, const JsonValue& parameters) {
    auto found = find_action_parameter(specs, parameters, "volume");
    if (!found) return std::unexpected(std::move(found.error()));
    const auto* range = std::get_if<IntegerParameter>(&found->first->type);
    if (!range) return std::unexpected(invalid("parameter type mismatch"));
    const JsonValue& value = *found->second;
    std::int64_t number = 0;
    // The JSON library stores a non-negative integer as unsigned, so that case is checked first
    // and refused above INT64_MAX. A float such as 5.0 fails both tests and is refused.
    if (value.is_number_unsigned()) {
        const auto unsigned_value = value.get<std::uint64_t>();
        if (unsigned_value > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::unexpected(invalid("expected an integer"));
        }
        number = static_cast<std::int64_t>(unsigned_value);
    } else if (value.is_number_integer()) {
        number = value.get<std::int64_t>();
    } else {
        return std::unexpected(invalid("expected an integer"));
    }
    // Both bounds are inclusive; for example with min 0 and max 100, both 0 and 100 pass and 101
    // fails.
    if (number < range->min || number > range->max) return std::unexpected(invalid("out of range"));
    return number;
}

std::expected<std::string, ControlError> read_source_parameter(
    const std::vector<ParameterSpec>& specs, const JsonValue& parameters) {
    auto found = find_action_parameter(specs, parameters, "source");
    if (!found) return std::unexpected(std::move(found.error()));
    const auto* choice = std::get_if<ChoiceParameter>(&found->first->type);
    if (!choice) return std::unexpected(invalid("parameter type mismatch"));
    if (!found->second->is_string()) return std::unexpected(invalid("expected a choice"));
    const auto& text = found->second->get_ref<const std::string&>();
    // The match is exact byte equality with a declared option id, and the declared id is what is
    // returned.
    for (const ChoiceOption& option : choice->options) {
        if (option.id == text) return option.id;
    }
    return std::unexpected(invalid("unknown choice"));
}

std::expected<ActionRequest, ControlError> build_action_request(const ActionView& action,
                                                                const JsonValue& parameters) {
    // These actions take no parameter; whatever the body's parameters hold is ignored for them.
    static constexpr std::string_view kPlain[] = {
        "media.play",     "media.pause",        "media.stop",        "media.next",
        "media.previous", "printer.open_queue", "camera.open_stream"};
    for (std::string_view id : kPlain) {
        if (action.id == id) return ActionRequest{action.id, {}};
    }
    if (action.id == "media.mute") {
        auto mute = read_mute_parameter(action.parameters, parameters);
        if (!mute) return std::unexpected(std::move(mute.error()));
        return ActionRequest{action.id, *mute};
    }
    if (action.id == "media.set_volume") {
        auto volume = read_volume_parameter(action.parameters, parameters);
        if (!volume) return std::unexpected(std::move(volume.error()));
        // The offered range is 0 to 100, inside what the device call can carry.
        if (*volume < 0 || *volume > 255) return std::unexpected(invalid("out of range"));
        return ActionRequest{action.id, static_cast<std::uint8_t>(*volume)};
    }
    if (action.id == "media.select_source") {
        auto source = read_source_parameter(action.parameters, parameters);
        if (!source) return std::unexpected(std::move(source.error()));
        return ActionRequest{action.id, std::move(*source)};
    }
    // An id outside the set above is ActionUnavailable, not InvalidParameters.
    return std::unexpected(
        ControlError{ControlErrorKind::ActionUnavailable, "no adapter handles this action"});
}

}  // namespace karvo
