/*
 * Declares the kinds of control failure and the error value that carries a kind and a message
 * between adapters and the HTTP reply.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/control/control_state.hpp"
#include "src/http/http_message.hpp"

namespace karvo {

// The enumerator order is used as an index into the word and status tables, so adding or
// reordering a kind means updating both tables.
enum class ControlErrorKind : std::uint8_t {
    NotControllable,
    Unauthorized,
    ActionUnavailable,
    StaleState,
    InvalidParameters,
    EndpointUnreachable,
    ProtocolError,
    Timeout,
    ConfirmationRequired,
};

std::string_view control_error_word(ControlErrorKind kind);
std::uint16_t control_error_status(ControlErrorKind kind);

struct ControlError {
    // A default-built error counts as a protocol error.
    ControlErrorKind kind = ControlErrorKind::ProtocolError;
    std::string message;
    // Two errors are equal only when both kind and message match.
    friend bool operator==(const ControlError&, const ControlError&) = default;
};

// The kind's status with {"error", "message"} and, when given, the embedded "state".
Response control_error(const ControlError& error, const std::optional<ControlState>& state);

}  // namespace karvo
