/*
 * Maps each refusal of the manual-entry and inspection routes to a Reject, which holds an HTTP
 * status, a fixed code and a message for the user. entry_error and manual_entry_request_error
 * translate the failures the world actor reports. Only "superseded" also carries the current
 * observation and the revision, so the client can reload before trying again. Internal failures
 * print their detail to standard error and answer with a plain 500.
 */
#include "src/entries/entry_errors.hpp"

#include <variant>

namespace karvo {

Reject make_reject(std::uint16_t status, std::string_view code, std::string_view message) {
    return Reject{status, std::string(code), std::string(message), std::nullopt};
}

Reject superseded_reject(std::optional<core::ObservationId> current, std::uint64_t revision) {
    Reject reject = make_reject(409, "superseded", "这条入口已经被改过，请重新载入");
    reject.current = CurrentState{revision, current};
    return reject;
}

Reject entry_error(const core::EntryError& error, std::uint64_t revision) {
    using enum core::EntryErrorKind;
    switch (error.kind) {
        case Missing:
            return make_reject(404, "missing", "没有这条入口");
        case NotManual:
            return make_reject(400, "not_manual", "这不是手动登记的入口");
        case Superseded:
            return superseded_reject(error.current, revision);
        case PinMismatch:
            return make_reject(400, "pin_mismatch", "入口身份不一致");
        case NoEntry:
            return make_reject(400, "no_entry", "缺少入口");
        case HostRequired:
            return make_reject(422, "host_required", "认不出这个入口属于哪台设备，请选择宿主");
        case HostAmbiguous:
            return make_reject(422, "host_ambiguous", "宿主身份同时指向几台设备，请明确选择");
        case MixedHost:
            return make_reject(400, "mixed_host", "站点和局域网设备不能混在一起");
    }
    // Reached only for a kind value outside the named cases, which gets the same reply as NoEntry.
    return make_reject(400, "no_entry", "缺少入口");
}

Reject stopped_reject() {
    return make_reject(503, "stopped", "服务正在停止");
}

// A refusal from the world goes through entry_error and a failed save becomes a 500. Any other
// alternative of the failure is taken to mean that the actor has stopped.
Reject manual_entry_request_error(const ManualEntryRequestFailure& failure) {
    if (const auto* refused = std::get_if<ManualEntryFailure>(&failure)) {
        return entry_error(refused->error, refused->revision);
    }
    // The change stands in the live world but is not saved yet: it is not reported as done.
    if (const auto* failed = std::get_if<SaveFailed>(&failure)) {
        return internal_reject("save world: " + failed->text);
    }
    return stopped_reject();
}

Reject internal_reject(std::string_view text) {
    std::fprintf(stderr, "manual entry: %.*s\n", static_cast<int>(text.size()), text.data());
    return make_reject(500, "internal", "内部错误");
}

std::expected<std::string, Reject> require_lasting_key(std::optional<std::string> key) {
    if (!key) {
        return std::unexpected(
            make_reject(400, "no_lasting_key", "这台设备没有能长期认出它的身份"));
    }
    return std::move(*key);
}

Reject rate_limited_reject() {
    return make_reject(429, "rate_limited", "探测太频繁，稍后再试");
}

// The limiter must not be null, because acquire_inspection_permit locks through it directly.
std::expected<InspectionPermit, Reject> acquire_inspect_slot(
    const std::shared_ptr<InspectionLimiter>& limiter) {
    auto permit = acquire_inspection_permit(limiter);
    if (!permit) return std::unexpected(rate_limited_reject());
    return std::move(*permit);
}

}  // namespace karvo
