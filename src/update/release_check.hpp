#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/version.hpp"
#include "src/fetch/fetch.hpp"
#include "src/update/update_offer.hpp"

namespace karvo {

// The one request of the release check: "{base}/latest/version" with the User-Agent and, when
// there is an identifier, X-Karvo-Instance. It is the whole instance report.
struct ReleaseRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
};
ReleaseRequest release_request(std::string_view base, const std::optional<std::string>& instance,
                               std::string_view running_version = core::kVersion);

// The trimmed version text of a usable answer: fetched, status 200, plain HTTP or a valid
// certificate (content read past a certificate error does not count), UTF-8, and a version.
// Nothing for anything else, which must change nothing.
std::optional<std::string> announced_version(const FetchResult& result);

// The announced text when it is newer than the running version, else nothing.
std::optional<std::string> newer_version(const std::string& announced,
                                         std::string_view running_version = core::kVersion);

// Records an answered check in the offer (the caller holds its lock). A busy install is left
// alone; a newer text different from the recorded one makes the offer "available" again and
// gives the line to print; an answer that is not newer clears the version only.
std::optional<std::string> record_check(UpdateOffer& offer,
                                        const std::optional<std::string>& newer);

// The wait before the next check, 3 to 12 hours: (r mod 32401) + 10800 seconds, r from eight
// random bytes, or else the nanoseconds of the real-time clock.
std::chrono::seconds next_check_delay(std::optional<std::uint64_t> random,
                                      std::uint32_t clock_nanos);

}  // namespace karvo
