/*
 * Talks to ONVIF cameras without credentials. onvif_device_url picks the device service URL from
 * the camera's WS-Discovery observations. onvif_soap_call wraps a body in a SOAP 1.2 envelope,
 * posts it through raw_http_text and maps the status through read_onvif_reply. onvif_media_xaddr
 * takes the media service URL from a GetCapabilities reply only when it stays on the device's host
 * and port. onvif_stream_uri_body builds the request for one profile's RTSP stream URI.
 */
#include "src/control/onvif_client.hpp"

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"
#include "src/control/device_http.hpp"
#include "src/control/mini_xml.hpp"

namespace karvo {
namespace {

// A case-insensitive substring test over the whole body, so a 400 or 500 reply mentioning
// "NotAuthorized" is also treated as an authorisation failure.
bool names_authorisation_failure(std::string_view text) {
    const std::string lower = core::ascii_lowercase(text);
    return lower.find("notauthorized") != std::string::npos ||
           lower.find("not authorized") != std::string::npos ||
           lower.find("failedauthentication") != std::string::npos;
}

}  // namespace

std::optional<core::Url> onvif_device_url(const core::World& world,
                                          const core::Capability& capability) {
    if (capability.kind != core::CapabilityKind::Camera) return std::nullopt;
    // Only cameras that carry the "onvif:device" identity have a device URL.
    bool marked = false;
    for (const std::string& identity : capability.identities) marked |= identity == "onvif:device";
    if (!marked) return std::nullopt;
    // The camera's own edges through the support set's subject index, in observation order.
    for (const core::ObservationId observation :
         world.support.observations_of(core::SupportSubject{capability.id})) {
        const auto found = world.observations.find(observation);
        // Observations missing from the map or already retracted contribute nothing.
        if (found == world.observations.end() || found->second.retracted_at) continue;
        for (const core::Attribute& attribute : found->second.payload) {
            const auto* ws = core::attribute_if<core::attr::WsDiscovery>(attribute);
            if (!ws) continue;
            for (const std::string& xaddr : ws->xaddrs) {
                auto url = core::parse_url(xaddr);
                // The first XAddr that parses with scheme http wins; https and unparseable XAddrs
                // are passed over in favour of later ones.
                if (url && url->scheme() == "http") return std::move(*url);
            }
        }
    }
    return std::nullopt;
}

std::string onvif_envelope(std::string_view body) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
        "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
        "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><s:Body>";
    out.append(body).append("</s:Body></s:Envelope>");
    return out;
}

std::expected<std::string, DeviceCallError> read_onvif_reply(std::uint16_t status,
                                                             std::string text) {
    // A 200 reply is returned whole; a SOAP fault inside it is not inspected here.
    if (status == 200) return text;
    if (status == 401 || names_authorisation_failure(text)) {
        return std::unexpected(device_call::Fault{401, ""});
    }
    // Any other status without an authorisation mention is Unreadable.
    return std::unexpected(device_call::Unreadable{});
}

boost::asio::awaitable<std::expected<std::string, DeviceCallError>> onvif_soap_call(
    FetchContext ctx, core::Url service, std::string action_namespace, std::string operation,
    std::string body) {
    // SOAP 1.2 carries the action in Content-Type, so kOnvifMediaNamespace with "GetStreamUri"
    // gives action=".../ver10/media/wsdl/GetStreamUri".
    DeviceHeaders headers = {{"Content-Type", "application/soap+xml; charset=utf-8; action=\"" +
                                                  action_namespace + "/" + operation + "\""}};
    auto reply = co_await raw_http_text(std::move(ctx), std::move(service), "POST",
                                        std::move(headers), onvif_envelope(body));
    // Transport errors pass through unchanged.
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return read_onvif_reply(reply->status, std::move(reply->body));
}

std::optional<core::Url> onvif_media_xaddr(std::string_view reply, const core::Url& device) {
    // Only the first "media" element counts, and the first "xaddr" inside it.
    const std::vector<XmlElement> media = mini_xml_parse(reply, "media");
    if (media.empty()) return std::nullopt;
    const auto xaddr = xml_element_text(media.front().inner, "xaddr");
    if (!xaddr) return std::nullopt;
    auto url = core::parse_url(core::trim_white_space(*xaddr));
    if (!url || url->scheme() != "http") return std::nullopt;
    if (url->record().host != device.record().host) return std::nullopt;
    if (url->port_or_default() != device.port_or_default()) return std::nullopt;
    return std::move(*url);
}

// The token is escaped, so a "<" in it cannot close ProfileToken early.
std::string onvif_stream_uri_body(std::string_view token) {
    return "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream><tt:Transport>"
           "<tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup><trt:ProfileToken>" +
           xml_escape(token) + "</trt:ProfileToken></trt:GetStreamUri>";
}

}  // namespace karvo
