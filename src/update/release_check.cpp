/*
 * Builds the release check's request and turns its answer into an offer update. announced_version
 * filters a fetch result down to a parsed version text, and newer_version keeps it only when it
 * beats the running version. record_check writes the result into an UpdateOffer the caller has
 * locked, and next_check_delay picks the wait between checks.
 */
#include "src/update/release_check.hpp"

#include <fmt/format.h>

#include "core/base/unicode.hpp"
#include "src/update/build_arch.hpp"
#include "src/update/version.hpp"

namespace karvo {

ReleaseRequest release_request(std::string_view base, const std::optional<std::string>& instance,
                               std::string_view running_version) {
    ReleaseRequest request;
    request.url = fmt::format("{}/latest/version", base);
    request.headers.emplace_back("User-Agent",
                                 fmt::format("karvo/{} ({})", running_version, kBuildArch));
    if (instance) request.headers.emplace_back("X-Karvo-Instance", *instance);
    return request;
}

std::optional<std::string> announced_version(const FetchResult& result) {
    if (!result || result->status != 200) return std::nullopt;
    if (result->tls && (!result->tls->valid || result->tls->content_read_insecurely)) {
        return std::nullopt;
    }
    if (!core::is_valid_utf8(result->body)) return std::nullopt;
    std::string text(core::trim_white_space(result->body));
    if (!parse_version(text)) return std::nullopt;
    return text;
}

std::optional<std::string> newer_version(const std::string& announced,
                                         std::string_view running_version) {
    const auto theirs = parse_version(announced);
    const auto ours = parse_version(running_version);
    if (!theirs) return std::nullopt;
    // A running text that does not parse (a development build) is older than any release.
    if (ours && !(*theirs > *ours)) return std::nullopt;
    return announced;
}

std::optional<std::string> record_check(UpdateOffer& offer,
                                        const std::optional<std::string>& newer) {
    // While an install is under way the answer is dropped entirely, version included.
    if (is_busy(offer.phase)) return std::nullopt;
    if (!newer) {
        offer.version.reset();
        return std::nullopt;
    }
    std::optional<std::string> line;
    // Repeating the same newer version prints nothing and leaves phase and error as they are, so a
    // failed install is not reset by every check.
    if (offer.version != newer) {
        line = fmt::format("update {} available\n", *newer);
        offer.phase = UpdatePhase::Available;
        offer.error.reset();
    }
    offer.version = newer;
    return line;
}

std::chrono::seconds next_check_delay(std::optional<std::uint64_t> random,
                                      std::uint32_t clock_nanos) {
    const std::uint64_t r = random ? *random : clock_nanos;
    // Example: r = 40000 gives 40000 mod 32401 = 7599, plus 10800, so 18399 s; the whole range is
    // 10800 to 43200 s.
    return std::chrono::seconds(static_cast<std::int64_t>(r % 32401 + 10800));
}

}  // namespace karvo
