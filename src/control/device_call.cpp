/*
 * Turns a failed device exchange into a control error with a short message.
 */
#include "src/control/device_call.hpp"

#include <fmt/format.h>

namespace karvo {

ControlError device_error_to_control_error(const DeviceCallError& error) {
    if (std::holds_alternative<device_call::Unreachable>(error)) {
        return {ControlErrorKind::EndpointUnreachable, "device unreachable"};
    }
    if (std::holds_alternative<device_call::Timeout>(error)) {
        return {ControlErrorKind::Timeout, "device did not answer in time"};
    }
    if (const auto* fault = std::get_if<device_call::Fault>(&error)) {
        // Codes 401 and 701 become ActionUnavailable with the code in the message; any other fault
        // code is a protocol error.
        if (fault->code == 401 || fault->code == 701) {
            return {ControlErrorKind::ActionUnavailable,
                    fmt::format("device rejected the action ({})", fault->code)};
        }
        return {ControlErrorKind::ProtocolError, fmt::format("device error {}", fault->code)};
    }
    // Only Unreadable gets here.
    return {ControlErrorKind::ProtocolError, "unreadable reply"};
}

}  // namespace karvo
