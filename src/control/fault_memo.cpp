/*
 * Records and looks up device faults per capability and action, each call holding the memo's mutex
 * so concurrent handlers can share one memo.
 */
#include "src/control/fault_memo.hpp"

namespace karvo {

void record_action_fault(ActionFaultMemo& memo, core::CapabilityId capability,
                         const std::string& action, std::int32_t code,
                         std::optional<std::string> context) {
    std::scoped_lock held(memo.lock);
    // Only the latest fault of an action is kept; it replaces both code and context.
    memo.faults.insert_or_assign({capability, action}, ActionFault{code, std::move(context)});
}

bool action_known_to_fail(ActionFaultMemo& memo, core::CapabilityId capability,
                          const std::string& action, const std::optional<std::string>& context) {
    std::scoped_lock held(memo.lock);
    const auto found = memo.faults.find({capability, action});
    if (found == memo.faults.end()) return false;
    if (found->second.code == 401) return true;
    if (found->second.code == 701) return found->second.context == context;
    return false;
}

}  // namespace karvo
