/*
 * Reads UPnP renderer device descriptions and SCPD action lists over plain HTTP, caching both in
 * RendererCaches. It also sends SOAP 1.1 actions to a service's control URL and reads their output
 * arguments. entity_udns and match_renderer_announcement turn an entity's UDN keys and SSDP
 * observations into description locations. fetch_renderer_description then accepts a description
 * only when its UDN is one the caller expects. join_renderer_url keeps every control, SCPD and
 * track URL on the description's host and port.
 */
#include "src/control/upnp_renderer.hpp"

#include <charconv>

#include "core/base/ascii.hpp"
#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"
#include "core/text/names.hpp"
#include "src/control/mini_xml.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;

// A case-insensitive substring test over the whole document, text included; documents declaring a
// DOCTYPE or an ENTITY are refused before any scanning.
bool has_dtd(std::string_view document) {
    const std::string lower = core::ascii_lowercase(document);
    return lower.find("<!doctype") != std::string::npos ||
           lower.find("<!entity") != std::string::npos;
}

// serviceType and controlURL are both required, and an off-host control URL drops the whole
// service. An off-host SCPD URL only leaves scpd_url empty.
std::optional<RendererService> read_service(const core::Url& base, std::string_view inner) {
    const auto type = xml_element_text(inner, "servicetype");
    const auto control = xml_element_text(inner, "controlurl");
    if (!type || !control) return std::nullopt;
    auto control_url = join_renderer_url(base, *control);
    if (!control_url) return std::nullopt;
    RendererService service{*type, std::move(*control_url), std::nullopt};
    if (const auto scpd = xml_element_text(inner, "scpdurl")) {
        service.scpd_url = join_renderer_url(base, *scpd);
    }
    return service;
}

// The id attribute of a track element: pairs name="value" or name='value', read until the
// first pair of another form.
std::optional<std::string> track_id(std::string_view attributes) {
    // For `lang="en" x:id='t1'`, the pair "lang" is skipped, the prefix "x:" is removed and "t1"
    // is returned unescaped. A value without a quote, or with no closing quote, ends the search
    // with none.
    while (true) {
        const std::size_t equals = attributes.find('=');
        if (equals == std::string_view::npos) return std::nullopt;
        std::string_view name = core::ascii::trim_space(attributes.substr(0, equals));
        std::string_view rest = attributes.substr(equals + 1);
        while (!rest.empty() && core::ascii::is_space(rest.front())) rest.remove_prefix(1);
        if (rest.empty() || (rest.front() != '"' && rest.front() != '\'')) return std::nullopt;
        const std::size_t close = rest.find(rest.front(), 1);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view value = rest.substr(1, close - 1);
        if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
            name.remove_prefix(colon + 1);
        }
        if (core::ascii_lowercase(name) == "id") return xml_unescape(value);
        attributes = rest.substr(close + 1);
    }
}

// " 718 " gives 718. "+718" is allowed, while "718x", "-1", "++1" and values above the uint32
// range give none because the whole trimmed text must convert.
std::optional<std::uint32_t> parse_error_code(std::string_view text) {
    text = core::trim_white_space(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> join_renderer_url(const core::Url& base, std::string_view reference) {
    const auto joined = core::parse_url(core::trim_white_space(reference), &base);
    if (!joined || joined->scheme() != "http") return std::nullopt;
    if (joined->record().host != base.record().host) return std::nullopt;
    // Comparing effective ports lets an explicit ":80" equal an omitted port.
    if (joined->port_or_default() != base.port_or_default()) return std::nullopt;
    return joined->href();
}

std::expected<RendererDescription, DeviceCallError> parse_renderer_description(
    const core::Url& base, std::string_view document) {
    if (has_dtd(document)) return std::unexpected(device_call::Unreadable{});
    const auto udn = xml_element_text(document, "udn");
    // A description with no udn element is Unreadable.
    if (!udn) return std::unexpected(device_call::Unreadable{});
    RendererDescription description;
    description.udn = core::normalize_udn(*udn);
    for (const XmlElement& element : mini_xml_parse(document, "service")) {
        auto service = read_service(base, element.inner);
        if (!service) continue;
        const std::string type = core::ascii_lowercase(service->service_type);
        // The lower-cased type "urn:schemas-upnp-org:service:AVTransport:1" contains
        // ":service:avtransport:". Only the first service of each kind is kept, and later ones are
        // ignored.
        if (type.find(":service:avtransport:") != std::string::npos && !description.av_transport) {
            description.av_transport = std::move(service);
        } else if (type.find(":service:renderingcontrol:") != std::string::npos &&
                   !description.rendering_control) {
            description.rendering_control = std::move(service);
        }
    }
    // A track is kept only when it has an id attribute and its trimmed, unescaped text resolves to
    // an in-scope URL.
    for (const XmlElement& element : mini_xml_parse(document, "track")) {
        auto id = track_id(element.attributes);
        if (!id) continue;
        auto url = join_renderer_url(base, xml_unescape(core::trim_white_space(element.inner)));
        if (!url) continue;
        description.tracks.push_back({std::move(*id), std::move(*url)});
    }
    return description;
}

asio::awaitable<std::expected<std::shared_ptr<const RendererDescription>, ControlError>>
fetch_renderer_description(FetchContext ctx, RendererCaches& caches, std::string location,
                           std::vector<std::string> expected_udns,
                           std::chrono::steady_clock::time_point now) {
    // A young cache entry skips the fetch and the parse, but the UDN check below still runs for
    // each caller's expected set.
    std::shared_ptr<const RendererDescription> description =
        caches.descriptions.young(location, now);
    if (!description) {
        // The result starts as Unreachable, so an unparseable location is reported as Unreachable.
        std::expected<RendererDescription, DeviceCallError> parsed =
            std::unexpected(device_call::Unreachable{});
        if (auto url = core::parse_url(location)) {
            auto fetched =
                co_await raw_http_text(ctx, std::move(*url), "GET", DeviceHeaders{}, std::string{});
            // A transport error passes through, and any status other than 200 is Unreachable.
            if (!fetched) {
                parsed = std::unexpected(std::move(fetched.error()));
            } else if (fetched->status != 200) {
                parsed = std::unexpected(device_call::Unreachable{});
            } else if (auto base = core::parse_url(location)) {
                parsed = parse_renderer_description(*base, fetched->body);
            }
        }
        if (!parsed) {
            // Any failure removes the location's entry, so a stale description does not linger
            // after a failed refresh.
            caches.descriptions.forget(location);
            co_return std::unexpected(device_error_to_control_error(parsed.error()));
        }
        description = std::make_shared<const RendererDescription>(std::move(*parsed));
        caches.descriptions.store(location, now, description);
    }
    // A description with the wrong UDN stays cached. An empty `expected_udns` always ends in
    // NotControllable.
    for (const std::string& udn : expected_udns) {
        if (udn == description->udn) co_return description;
    }
    co_return std::unexpected(ControlError{ControlErrorKind::NotControllable,
                                           "device description belongs to another device"});
}

void forget_renderer_description(RendererCaches& caches, const std::string& location) {
    caches.descriptions.forget(location);
}

asio::awaitable<std::shared_ptr<const std::vector<std::string>>> fetch_scpd_actions(
    FetchContext ctx, RendererCaches& caches, RendererService service,
    std::chrono::steady_clock::time_point now) {
    // Every failure returns null without caching anything, so the next call fetches again. A
    // successful read is cached even when it lists no actions.
    if (!service.scpd_url) co_return nullptr;
    const std::string key = "scpd:" + *service.scpd_url;
    if (auto young = caches.scpd_actions.young(key, now)) co_return young;
    auto url = core::parse_url(*service.scpd_url);
    if (!url) co_return nullptr;
    auto fetched =
        co_await raw_http_text(ctx, std::move(*url), "GET", DeviceHeaders{}, std::string{});
    if (!fetched || fetched->status != 200 || has_dtd(fetched->body)) co_return nullptr;
    const std::vector<XmlElement> lists = mini_xml_parse(fetched->body, "actionlist");
    if (lists.empty()) co_return nullptr;
    std::vector<std::string> names;
    // Only the first actionList is read. Names are trimmed and must be 1 to 64 characters long,
    // and duplicates are dropped while the first occurrence keeps its place.
    for (const XmlElement& action : mini_xml_parse(lists.front().inner, "action")) {
        const auto name = xml_element_text(action.inner, "name");
        if (!name) continue;
        const std::string trimmed(core::trim_white_space(*name));
        if (trimmed.empty() || trimmed.size() > 64) continue;
        if (std::find(names.begin(), names.end(), trimmed) != names.end()) continue;
        names.push_back(trimmed);
    }
    auto shared = std::make_shared<const std::vector<std::string>>(std::move(names));
    caches.scpd_actions.store(key, now, shared);
    co_return shared;
}

// For "Play" on "urn:schemas-upnp-org:service:AVTransport:1" with InstanceID "0", the body holds
// <u:Play xmlns:u="...">…<InstanceID>0</InstanceID></u:Play>. The service type and the argument
// values are escaped; the action and argument names are inserted as given. Arguments follow the
// order `arguments` yields them in.
std::string upnp_soap_body(std::string_view service_type, std::string_view action,
                           const DeviceHeaders& arguments) {
    std::string body =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:";
    body.append(action).append(" xmlns:u=\"").append(xml_escape(service_type)).append("\">");
    for (const auto& [name, value] : arguments) {
        body.append("<").append(name).append(">").append(xml_escape(value));
        body.append("</").append(name).append(">");
    }
    body.append("</u:").append(action).append("></s:Body></s:Envelope>");
    return body;
}

std::expected<std::map<std::string, std::string>, DeviceCallError> read_soap_reply(
    std::string_view action, const DeviceText& reply) {
    // A non-200 reply is a Fault only when its errorCode parses; errorDescription defaults to
    // empty text.
    if (reply.status != 200) {
        const auto code_text = xml_element_text(reply.body, "errorcode");
        const auto code = code_text ? parse_error_code(*code_text) : std::nullopt;
        if (!code) return std::unexpected(device_call::Unreadable{});
        return std::unexpected(
            device_call::Fault{static_cast<std::int32_t>(*code),
                               xml_element_text(reply.body, "errordescription").value_or("")});
    }
    // "GetVolume" looks for "getvolumeresponse", which matches "u:GetVolumeResponse" by
    // lower-cased local name.
    const std::vector<XmlElement> found =
        mini_xml_parse(reply.body, core::ascii_lowercase(action) + "response");
    if (found.empty()) return std::unexpected(device_call::Unreadable{});
    const std::string_view inner = found.front().inner;
    std::map<std::string, std::string> values;
    std::size_t at = 0;
    // The same scan as mini_xml_parse, applied to every child. A repeated name keeps its last
    // value, a self-closing child gives empty text, and an unterminated child ends the scan while
    // keeping earlier values.
    while (true) {
        const std::size_t open = inner.find('<', at);
        if (open == std::string_view::npos) break;
        const std::size_t close = inner.find('>', open + 1);
        if (close == std::string_view::npos) break;
        const std::string_view tag = inner.substr(open + 1, close - open - 1);
        at = close + 1;
        if (tag.empty() || tag[0] == '!' || tag[0] == '/' || tag[0] == '?') continue;
        std::size_t name_end = 0;
        while (name_end < tag.size() && !core::ascii::is_space(tag[name_end])) ++name_end;
        std::string_view name = tag.substr(0, name_end);
        while (name.ends_with('/')) name.remove_suffix(1);
        const std::string key = xml_local_name(name);
        if (tag.ends_with('/')) {
            values.insert_or_assign(key, std::string{});
            continue;
        }
        const std::string end_tag = "</" + std::string(name) + ">";
        const std::size_t end = inner.find(end_tag, at);
        if (end == std::string_view::npos) break;
        // Scanning resumes after the end tag, so any grandchildren stay as raw text inside their
        // parent's value.
        values.insert_or_assign(key, xml_unescape(inner.substr(at, end - at)));
        at = end + end_tag.size();
    }
    return values;
}

asio::awaitable<std::expected<std::map<std::string, std::string>, DeviceCallError>>
upnp_soap_action(FetchContext ctx, RendererService service, std::string action,
                 DeviceHeaders arguments) {
    // A control URL that does not parse is reported as Unreachable.
    auto url = core::parse_url(service.control_url);
    if (!url) co_return std::unexpected(device_call::Unreachable{});
    DeviceHeaders headers = {
        {"Content-Type", "text/xml; charset=\"utf-8\""},
        {"SOAPACTION", "\"" + service.service_type + "#" + action + "\""},
    };
    std::string body = upnp_soap_body(service.service_type, action, arguments);
    auto reply = co_await raw_http_text(std::move(ctx), std::move(*url), "POST", std::move(headers),
                                        std::move(body));
    // Transport errors pass through unchanged.
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return read_soap_reply(action, *reply);
}

std::vector<std::string> entity_udns(const core::World& world, core::EntityId entity) {
    std::vector<std::string> udns;
    const core::Entity* found = world.entity(entity);
    // An unknown entity gives no UDNs, so no announcement can match it.
    if (!found) return udns;
    for (const core::IdentityKey& key : found->identity_keys) {
        if (key.key_class == core::KeyClass::Udn) udns.push_back(key.value);
    }
    return udns;
}

std::optional<RendererCandidate> match_renderer_announcement(const std::vector<std::string>& udns,
                                                             const core::Observation& observation,
                                                             const core::Attribute& attribute) {
    const auto* ssdp = core::attribute_if<core::attr::Ssdp>(attribute);
    if (!ssdp) return std::nullopt;
    std::string udn;
    // The SSDP udn field is preferred. Otherwise the USN
    // "uuid:ABC::urn:schemas-upnp-org:device:MediaRenderer:1" is lower-cased and cut at "::" to
    // give "abc".
    if (ssdp->udn) {
        udn = core::normalize_udn(*ssdp->udn);
    } else {
        const std::string usn = core::ascii_lowercase(core::trim_white_space(ssdp->usn));
        if (!usn.starts_with("uuid:")) return std::nullopt;
        const std::string_view rest = std::string_view(usn).substr(5);
        udn = std::string(core::trim_white_space(rest.substr(0, rest.find("::"))));
        if (udn.empty()) return std::nullopt;
    }
    // The UDN must equal one of the given strings exactly.
    if (std::find(udns.begin(), udns.end(), udn) == udns.end()) return std::nullopt;
    // is_media_renderer is a case-insensitive search for "mediarenderer" in the notification type.
    // The location is passed on as announced and is checked only when fetched.
    return RendererCandidate{
        core::ascii_lowercase(ssdp->notification_type).find("mediarenderer") != std::string::npos,
        observation.last_seen_at, ssdp->location};
}

}  // namespace karvo
