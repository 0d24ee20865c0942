/*
 * Builds the local interface list the handler checks senders against, and the SOAP texts of the
 * Probe and Resolve messages it sends. ws_interfaces pairs each local IPv4 address with the first
 * route covering it and classifies the interface by name through ws_interface_scope. envelope
 * wraps a body in a fixed header with a fresh random MessageID and returns none when the UUID
 * source fails, which both message builders pass on.
 */
#include "src/discovery/ws_messages.hpp"

#include <algorithm>
#include <array>

#include "core/text/ascii.hpp"
#include "core/text/uuid_text.hpp"

namespace karvo {
namespace {

// Lowercase name prefixes for container, bridge and virtual machine interfaces, such as "docker0",
// "br-1a2b" or "veth…".
constexpr std::array<std::string_view, 9> kDockerPrefixes = {
    "docker", "br-", "veth", "virbr", "cni", "flannel", "lxc", "vmnet", "vbox"};
// Checked after the Docker list, so a name matching both lists counts as Docker.
constexpr std::array<std::string_view, 5> kVpnPrefixes = {"tun", "tap", "wg", "zt", "tailscale"};

constexpr std::string_view kDiscoveryNs = "http://schemas.xmlsoap.org/ws/2005/04/discovery";

// The action becomes the last path segment of wsa:Action after the discovery namespace. The body
// is inserted verbatim, so callers must escape it themselves.
std::optional<std::string> envelope(std::string_view action, std::string_view body) {
    const auto id = core::random_uuid_v4();
    if (!id) return std::nullopt;
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    text +=
        "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\" "
        "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" xmlns:wsd=\"";
    text += kDiscoveryNs;
    text += "\"><soap:Header><wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>";
    text +=
        "<wsa:Action>" + std::string(kDiscoveryNs) + "/" + std::string(action) + "</wsa:Action>";
    text += "<wsa:MessageID>urn:uuid:" + *id + "</wsa:MessageID></soap:Header><soap:Body>";
    text += body;
    text += "</soap:Body></soap:Envelope>";
    return text;
}

}  // namespace

// Prefix match on the lowercased name: "Docker0" gives Docker, "wg0" gives Vpn and "eth0" gives
// Lan.
core::AddressScope ws_interface_scope(std::string_view name) {
    const std::string lower = core::ascii_lowercase(name);
    const auto starts = [&](std::string_view p) { return lower.starts_with(p); };
    if (std::ranges::any_of(kDockerPrefixes, starts)) return core::AddressScope::Docker;
    if (std::ranges::any_of(kVpnPrefixes, starts)) return core::AddressScope::Vpn;
    return core::AddressScope::Lan;
}

std::vector<WsInterface> ws_interfaces(const std::vector<boost::asio::ip::address_v4>& addresses,
                                       const std::vector<core::RouteRow>& routes) {
    std::vector<WsInterface> interfaces;
    for (const auto& address : addresses) {
        const core::Ipv4Bytes octets = address.to_bytes();
        // The first covering row wins, so route order decides which interface an address gets.
        const auto route = std::ranges::find_if(
            routes, [&](const core::RouteRow& r) { return core::route_covers(r, octets); });
        if (route == routes.end() || route->iface == "lo") continue;
        interfaces.push_back({route->iface, route->destination, route->mask, octets,
                              ws_interface_scope(route->iface)});
    }
    return interfaces;
}

std::optional<std::string> ws_probe_message(std::optional<std::string_view> types) {
    if (!types) return envelope("Probe", "<wsd:Probe/>");
    // The Types element declares the dn prefix that kWsTypedProbe uses.
    return envelope("Probe",
                    "<wsd:Probe><wsd:Types xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">" +
                        std::string(*types) + "</wsd:Types></wsd:Probe>");
}

std::optional<std::string> ws_resolve_message(std::string_view endpoint) {
    std::string escaped;
    // Escapes the four characters handled below, so "urn:a&b" becomes "urn:a&amp;b"; every other
    // character is copied unchanged.
    for (char c : endpoint) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return envelope("Resolve", "<wsd:Resolve><wsa:EndpointReference><wsa:Address>" + escaped +
                                   "</wsa:Address></wsa:EndpointReference></wsd:Resolve>");
}

}  // namespace karvo
