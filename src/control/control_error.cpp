/*
 * Turns a ControlError into an HTTP JSON reply. The error kind's numeric value indexes two
 * parallel tables, one for the word and one for the status, and both tables must keep the enum's
 * order.
 */
#include "src/control/control_error.hpp"

#include <array>

#include "src/http/json_reply.hpp"

namespace karvo {

std::string_view control_error_word(ControlErrorKind kind) {
    static constexpr std::array<std::string_view, 9> kWords = {
        "not_controllable",     "unauthorized",         "action_unavailable", "stale_state",
        "invalid_parameters",   "endpoint_unreachable", "protocol_error",     "timeout",
        "confirmation_required"};
    // The index comes straight from the enum, so a kind without a table entry would read past the
    // array.
    return kWords[static_cast<std::size_t>(kind)];
}

// Maps each kind to a status, for example StaleState to 409, Timeout to 504 and
// ConfirmationRequired to 428.
std::uint16_t control_error_status(ControlErrorKind kind) {
    static constexpr std::array<std::uint16_t, 9> kStatuses = {404, 403, 409, 409, 400,
                                                               502, 502, 504, 428};
    return kStatuses[static_cast<std::size_t>(kind)];
}

// For a Timeout with a state, the reply is a 504 whose body holds "error":"timeout", the message
// and "state".
Response control_error(const ControlError& error, const std::optional<ControlState>& state) {
    JsonValue body = JsonValue::object();
    body["error"] = control_error_word(error.kind);
    body["message"] = error.message;
    if (state) body["state"] = control_state_value(*state);
    return json_reply(control_error_status(error.kind), body);
}

}  // namespace karvo
