/*
 * Declares the four ways one device exchange can fail as a variant of value-comparable
 * alternatives, the raw status and body a successful exchange yields, and the mapping from a
 * failure to a ControlError.
 */
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "src/control/control_error.hpp"

namespace karvo {

namespace device_call {
struct Unreachable {
    friend bool operator==(const Unreachable&, const Unreachable&) = default;
};
struct Timeout {
    friend bool operator==(const Timeout&, const Timeout&) = default;
};
struct Fault {
    // The device's fault number; 401 and 701 are singled out by the error mapping and the fault
    // memo.
    std::int32_t code = 0;
    std::string description;
    friend bool operator==(const Fault&, const Fault&) = default;
};
struct Unreadable {
    friend bool operator==(const Unreadable&, const Unreadable&) = default;
};
}  // namespace device_call

// How one exchange with a device failed.
using DeviceCallError = std::variant<device_call::Unreachable, device_call::Timeout,
                                     device_call::Fault, device_call::Unreadable>;

struct DeviceReply {
    std::uint16_t status = 0;
    std::string body;  // chunked coding already removed
};

ControlError device_error_to_control_error(const DeviceCallError& error);

}  // namespace karvo
