#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ids.hpp"
#include "core/base/timestamp.hpp"
#include "core/observe/attribute.hpp"
#include "core/observe/observation.hpp"
#include "core/url/url.hpp"
#include "core/world/world.hpp"
#include "src/control/control_error.hpp"
#include "src/control/device_call.hpp"
#include "src/control/device_http.hpp"
#include "src/control/renderer_cache.hpp"
#include "src/fetch/fetch_context.hpp"

namespace karvo {

// One usable announcement of a renderer's description location.
struct RendererCandidate {
    bool is_media_renderer = false;
    core::Timestamp last_seen_at;
    std::string location;
};

// The reference resolved against the description URL, when it stays on plain http at the same
// host and effective port.
std::optional<std::string> join_renderer_url(const core::Url& base, std::string_view reference);

// Reads a description document fetched from `base` (no DTD, a "udn" element required).
std::expected<RendererDescription, DeviceCallError> parse_renderer_description(
    const core::Url& base, std::string_view document);

// The description at `location`, fetched or taken from a young cache entry, whose UDN must be
// one of `expected_udns`.
boost::asio::awaitable<std::expected<std::shared_ptr<const RendererDescription>, ControlError>>
fetch_renderer_description(FetchContext ctx, RendererCaches& caches, std::string location,
                           std::vector<std::string> expected_udns,
                           std::chrono::steady_clock::time_point now);

void forget_renderer_description(RendererCaches& caches, const std::string& location);

// The action names of the service's SCPD; none on every failure.
boost::asio::awaitable<std::shared_ptr<const std::vector<std::string>>> fetch_scpd_actions(
    FetchContext ctx, RendererCaches& caches, RendererService service,
    std::chrono::steady_clock::time_point now);

// The SOAP 1.1 request body of one action.
std::string upnp_soap_body(std::string_view service_type, std::string_view action,
                           const DeviceHeaders& arguments);

// The output arguments of a reply, by lower-cased local name.
std::expected<std::map<std::string, std::string>, DeviceCallError> read_soap_reply(
    std::string_view action, const DeviceText& reply);

boost::asio::awaitable<std::expected<std::map<std::string, std::string>, DeviceCallError>>
upnp_soap_action(FetchContext ctx, RendererService service, std::string action,
                 DeviceHeaders arguments);

// The entity's UDN keys in the order the entity lists them.
std::vector<std::string> entity_udns(const core::World& world, core::EntityId entity);

std::optional<RendererCandidate> match_renderer_announcement(const std::vector<std::string>& udns,
                                                             const core::Observation& observation,
                                                             const core::Attribute& attribute);

}  // namespace karvo
