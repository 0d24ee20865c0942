/*
 * Builds a text identifying a payload's attributes whatever their order. Piece turns each
 * attribute kind into one tagged line, passing some fields through the text normalisers.
 * observation_fingerprint then sorts the lines and joins them with line feeds, so the same facts
 * in any order give the same text.
 */
#include "core/observe/fingerprint.hpp"

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "core/base/ip_addr.hpp"
#include "core/text/ascii.hpp"
#include "core/text/mac.hpp"
#include "core/text/names.hpp"
#include "core/text/sort_texts.hpp"

namespace karvo::core {

namespace {

// Absent values become an empty field, so an absent string and an empty one give the same piece.
std::string_view opt(const std::optional<std::string>& v) {
    return v ? *v : std::string_view();
}

std::string opt(const std::optional<std::uint64_t>& v) {
    return v ? std::to_string(*v) : "";
}

std::string opt(const std::optional<std::uint16_t>& v) {
    return v ? std::to_string(*v) : "";
}

// `tag`, then each field after a ':'. Every report's fingerprint is made on arrival: built in
// one buffer, not through a formatter.
std::string fields(std::string_view tag, std::initializer_list<std::string_view> parts) {
    // The size is counted first so the buffer is allocated once: the tag plus one colon and the
    // text of each part. For example, tag "ab" with parts "x" and "yz" gives 2+2+3 = 7 bytes for
    // "ab:x:yz".
    std::size_t size = tag.size();
    for (std::string_view part : parts) size += 1 + part.size();
    std::string out;
    out.reserve(size);
    out += tag;
    for (std::string_view part : parts) {
        out.push_back(':');
        out += part;
    }
    return out;
}

struct Piece {
    std::string operator()(const attr::Mac& a) const {
        const auto mac = normalize_mac(a.addr);
        // A MAC that does not normalise is kept as given, so the attribute still yields a piece.
        return "mac:" + (mac ? *mac : a.addr);
    }
    std::string operator()(const attr::Hostname& a) const {
        return fields("host", {json_name(a.scope), normalize_hostname(a.name)});
    }
    std::string operator()(const attr::Address& a) const {
        std::string out = fields("addr", {ip_text(a.ip)});
        out.push_back('/');
        out += json_name(a.scope);
        return out;
    }
    std::string operator()(const attr::DnsSd& a) const {
        std::string out = fields("dnssd", {ascii_lowercase(a.service_type), a.instance,
                                           normalize_hostname(a.host), std::to_string(a.port)});
        // TXT entries follow the map's order of the original keys, each after a 0x1f byte, with
        // the key lowercased and the value as given; an empty txt adds no ":txt" part.
        if (!a.txt.empty()) {
            out += ":txt";
            for (const auto& [key, value] : a.txt) {
                out.push_back('\x1f');
                out += ascii_lowercase(key);
                out.push_back('=');
                out += value;
            }
        }
        return out;
    }
    std::string operator()(const attr::WsDiscovery& a) const {
        return fields("wsd", {a.endpoint, join_sorted(a.types), join_sorted(a.scopes),
                              join_sorted(a.xaddrs), opt(a.metadata_version),
                              opt(a.app_instance),
                              a.received_on ? ip_text(*a.received_on) : std::string()});
    }
    std::string operator()(const attr::Ssdp& a) const {
        return fields("ssdp", {a.usn, a.udn ? normalize_udn(*a.udn) : std::string(),
                               a.notification_type, a.location});
    }
    std::string operator()(const attr::UpnpDevice& a) const {
        return fields("upnp-device",
                      {normalize_udn(a.udn), opt(a.device_type), opt(a.friendly_name),
                       opt(a.manufacturer), opt(a.model_name), opt(a.model_number),
                       opt(a.model_description), opt(a.manufacturer_url), opt(a.serial_number),
                       opt(a.presentation_url)});
    }
    std::string operator()(const attr::UpnpService& a) const {
        return fields("upnp-service", {ascii_lowercase(a.service_type), opt(a.service_id),
                                       opt(a.control_url), opt(a.event_sub_url), opt(a.scpd_url)});
    }
    std::string operator()(const attr::UserLabel& a) const { return "label:" + a.label; }
    std::string operator()(const attr::UserAlias& a) const { return "alias:" + a.alias; }
    std::string operator()(const attr::UserPin&) const { return "pin"; }
    std::string operator()(const attr::Entry& a) const {
        return fields("entry",
                      {a.pin, a.kind, a.scheme, a.host, opt(a.port), opt(a.path), a.name});
    }
    std::string operator()(const attr::Extension& a) const {
        return "ext:" + a.key + "=" + a.value;
    }
};

}  // namespace

std::string observation_fingerprint(std::span<const Attribute> payload) {
    std::vector<std::string> pieces;
    pieces.reserve(payload.size());
    // Sorting the pieces removes any dependence on payload order; duplicate attributes keep both
    // of their pieces.
    for (const auto& a : payload) pieces.push_back(visit_attribute(Piece{}, a));
    sort_strings(pieces);
    // Room for the pieces plus n-1 line feeds; an empty payload gives an empty text.
    std::size_t size = pieces.empty() ? 0 : pieces.size() - 1;
    for (const auto& piece : pieces) size += piece.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out += pieces[i];
    }
    return out;
}

}  // namespace karvo::core
