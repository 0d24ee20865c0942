/*
 * Builds the attribute list of a manual entry from ManualInput and wraps such a list in a new
 * Observation. manual_attributes trims each value, checks lengths, requires a device identifier,
 * parses the endpoint and then appends facts in a fixed order. manual_observation only sets the
 * source and both times.
 */
#include "src/entries/manual_observation.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/base/unicode.hpp"
#include "core/facts/capability_facts.hpp"
#include "core/text/text_limits.hpp"
#include "src/entries/manual_endpoint.hpp"

namespace karvo {
namespace {

std::optional<std::string> trimmed_text(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const std::string_view text = core::trim_white_space(*value);
    // A value of only white space counts as absent.
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

}  // namespace

std::expected<std::vector<core::Attribute>, std::string_view> manual_attributes(
    const ManualInput& input) {
    const auto label = trimmed_text(input.label);
    const auto hostname = trimmed_text(input.hostname);
    const auto mac = trimmed_text(input.mac);
    const auto service = trimmed_text(input.service);
    const auto endpoint_text = trimmed_text(input.endpoint);
    const auto alias = trimmed_text(input.alias);
    // Alias shares the name bound with label, hostname, mac and service; the endpoint has its own
    // URL bound below.
    for (const auto* name : {&label, &hostname, &mac, &service, &alias}) {
        if (*name && !core::within_chars(**name, core::kMaxNameChars)) {
            return std::unexpected(kManualTooLong);
        }
    }
    if (endpoint_text && !core::within_chars(*endpoint_text, core::kMaxUrlChars)) {
        return std::unexpected(kManualTooLong);
    }
    // An endpoint alone is refused; this check runs after the length checks and before the
    // endpoint is parsed.
    if (!label && !hostname && !mac) return std::unexpected(kManualNeedsDevice);

    std::optional<ManualEndpoint> endpoint;
    if (endpoint_text) {
        auto parsed = parse_manual_endpoint(*endpoint_text);
        if (!parsed) return std::unexpected(parsed.error());
        endpoint = std::move(*parsed);
    }

    std::vector<core::Attribute> facts;
    facts.emplace_back(core::attr::UserPin{});
    if (label) facts.emplace_back(core::attr::UserLabel{*label});
    if (alias) facts.emplace_back(core::attr::UserAlias{*alias});
    if (mac) facts.emplace_back(core::attr::Mac{*mac});
    if (hostname) {
        facts.emplace_back(core::attr::Hostname{*hostname, core::HostnameSource::Reported});
    }
    if (endpoint) {
        // Only an IP-literal host gives an Address; a named host such as "nas.local" does not.
        if (const auto ip = core::parse_ip_addr(endpoint->host)) {
            facts.emplace_back(core::attr::Address{*ip, core::manual_address_scope(*ip)});
        }
        std::string instance = service ? *service : label ? *label : endpoint->instance;
        facts.emplace_back(core::attr::DnsSd{
            std::move(instance), endpoint->service_type, endpoint->host, endpoint->port, {}});
        if (endpoint->path && *endpoint->path != "/") {
            facts.emplace_back(core::attr::Extension{"path", *endpoint->path});
        }
    }
    return facts;
}

core::Observation manual_observation(std::vector<core::Attribute> payload,
                                     const core::Timestamp& now) {
    core::Observation observation;
    observation.source = std::string(kManualSource);
    observation.payload = std::move(payload);
    observation.first_seen_at = now;
    observation.last_seen_at = now;
    return observation;
}

}  // namespace karvo
