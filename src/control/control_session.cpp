/*
 * Gets a capability's control state from an adapter report. For adapters other than UpnpAv,
 * reports are cached per capability and reused while recent, and the state marks the action that
 * is currently recorded as pending. Reports are dropped from the cache after grants and actions.
 */
#include "src/control/control_session.hpp"

#include "src/control/control_query.hpp"

namespace karvo {
namespace {

std::optional<AdapterReport> cached_report(ControlShared& shared, core::CapabilityId capability,
                                           std::chrono::steady_clock::time_point now) {
    std::scoped_lock held(shared.report_cache_lock);
    const auto found = shared.report_cache.find(capability);
    if (found == shared.report_cache.end()) return std::nullopt;
    // The age is truncated to whole seconds. With kReportReuse at 29, a report 29.9 s old counts
    // as 29 and is reused, while one 30.0 s old is not. An expired entry stays in the map until it
    // is overwritten or forgotten.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - found->second.queried);
    if (age > kReportReuse) return std::nullopt;
    return found->second.report;
}

}  // namespace

std::optional<std::string> pending_action(ControlShared& shared, core::CapabilityId capability) {
    std::scoped_lock held(shared.pending_lock);
    const auto found = shared.pending_actions.find(capability);
    if (found == shared.pending_actions.end()) return std::nullopt;
    return found->second;
}

void forget_report(ControlShared& shared, core::CapabilityId capability) {
    std::scoped_lock held(shared.report_cache_lock);
    shared.report_cache.erase(capability);
}

boost::asio::awaitable<std::expected<ControlState, ControlError>> control_session_check(
    std::shared_ptr<ControlShared> shared, FetchContext ctx, core::CapabilityId capability,
    ControlAdapter adapter, ControlTarget target, std::chrono::steady_clock::time_point now) {
    // UpnpAv renderers are always queried fresh; other adapters may reuse a cached report.
    const bool reusable = adapter != ControlAdapter::UpnpAv;
    std::optional<AdapterReport> report;
    if (reusable) report = cached_report(*shared, capability, now);
    if (!report) {
        auto queried =
            co_await query_control_state(shared, std::move(ctx), capability, std::move(target));
        // A failed query is not cached and its error is passed through unchanged.
        if (!queried) co_return std::unexpected(std::move(queried.error()));
        report = std::move(*queried);
        if (reusable) {
            std::scoped_lock held(shared->report_cache_lock);
            shared->report_cache.insert_or_assign(capability, CachedReport{now, *report});
        }
    }
    // Always built as Ready and authorized; `build_control_state` turns Ready into ReadOnly for
    // adapters other than UpnpAv.
    co_return build_control_state(capability, adapter, ControlStatus::Ready, true, *report,
                                  pending_action(*shared, capability));
}

}  // namespace karvo
