#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_text.hpp"
#include "src/control/control_action.hpp"
#include "src/control/control_error.hpp"
#include "src/control/control_state.hpp"

namespace karvo {

struct ActionBody {
    std::optional<std::string> expected_revision;
    JsonValue parameters = JsonValue::object();
    bool confirmed = false;
};

// Strict JSON: no duplicate key at any level and nothing but white space after the value;
// empty or white-space text is an object without keys. None when the body is not one.
std::optional<ActionBody> read_action_body(std::string_view text);

// {"granted": bool}; other keys ignored.
std::optional<bool> read_grant_body(std::string_view text);

// The parameter as the action declares it and the body's value, or invalid_parameters.
std::expected<std::pair<const ParameterSpec*, const JsonValue*>, ControlError>
find_action_parameter(const std::vector<ParameterSpec>& specs, const JsonValue& parameters,
                      std::string_view name);

std::expected<bool, ControlError> read_mute_parameter(const std::vector<ParameterSpec>& specs,
                                                      const JsonValue& parameters);
std::expected<std::int64_t, ControlError> read_volume_parameter(
    const std::vector<ParameterSpec>& specs, const JsonValue& parameters);
std::expected<std::string, ControlError> read_source_parameter(
    const std::vector<ParameterSpec>& specs, const JsonValue& parameters);

// The request for an offered action with its parameters read from the body.
std::expected<ActionRequest, ControlError> build_action_request(const ActionView& action,
                                                                const JsonValue& parameters);

}  // namespace karvo
