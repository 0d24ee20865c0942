#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/base/ids.hpp"

namespace karvo {

struct ActionFault {
    std::int32_t code = 0;
    std::optional<std::string> context;
};

// Device faults of actions, kept until the process ends so that an action the device refused
// is shown disabled while the device stays in the state it refused it in.
struct ActionFaultMemo {
    std::mutex lock;
    std::map<std::pair<core::CapabilityId, std::string>, ActionFault> faults;
};

void record_action_fault(ActionFaultMemo& memo, core::CapabilityId capability,
                         const std::string& action, std::int32_t code,
                         std::optional<std::string> context);

// 401 always; 701 while the context is the one it failed in (both absent counts as equal).
bool action_known_to_fail(ActionFaultMemo& memo, core::CapabilityId capability,
                          const std::string& action, const std::optional<std::string>& context);

}  // namespace karvo
