/*
 * Turns discovery attributes (DNS-SD, WS-Discovery, UPnP devices and services, manual entries)
 * into capability facts with endpoints, collected in a FactDerivation. The add_* functions run
 * once per attribute and push capabilities whose natural key starts with a source prefix. Printer
 * administration URLs are held back in the derivation instead of being added at once.
 * finish_capability_facts runs after every attribute has been seen. It resets hostname scopes of
 * manual capabilities under a site, turns the held-back admin URLs into capabilities, fills
 * missing paths from the path extension, assigns scopes and adds one endpoint per known address,
 * then drops redundant UPnP service capabilities.
 */
#include "core/facts/capability_facts.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "core/base/ip_addr.hpp"
#include "core/base/unicode.hpp"
#include "core/facts/classify_service_type.hpp"
#include "core/facts/endpoint_facts.hpp"
#include "core/policy/service_catalog.hpp"
#include "core/text/ascii.hpp"
#include "core/text/capability_names.hpp"
#include "core/text/mac.hpp"
#include "core/text/names.hpp"
#include "core/text/onvif.hpp"
#include "core/text/service_types.hpp"
#include "core/text/uuid_text.hpp"

namespace karvo::core {
namespace {

// The print device schema of Web Services on Devices.
constexpr std::string_view kWsdPrintNamespace =
    "http://schemas.microsoft.com/windows/2006/08/wdp/print";
// Checks at compile time that the namespace literal still has its expected length, so an
// accidental edit to it fails the build.
static_assert(kWsdPrintNamespace.size() == 54);

// The key is copied into a std::string for the lookup. The returned view points into a.txt, so it
// must not outlive the attribute.
std::optional<std::string_view> txt_value(const attr::DnsSd& a, std::string_view key) {
    const auto it = a.txt.find(std::string(key));
    if (it == a.txt.end()) return std::nullopt;
    return std::string_view(it->second);
}

// Used for natural keys, so announcements that differ only in case or surrounding white space give
// the same key.
std::string lower_trimmed(std::string_view text) {
    return unicode_lowercase(trim_white_space(text));
}

// An empty instance names a printer by its TXT "ty", then by its "product" "(...)".
std::string dnssd_name(const attr::DnsSd& a, bool printer, CapabilityKind kind) {
    // A non-empty instance always wins; the TXT fallbacks apply only to printers. For example,
    // product "((Office Printer 42))" loses every bracket at both ends and gives "Office Printer
    // 42". A blank result falls through to the kind's default name.
    if (!a.instance.empty()) return a.instance;
    if (printer) {
        if (auto ty = txt_value(a, "ty")) {
            if (auto t = trim_white_space(*ty); !t.empty()) return std::string(t);
        }
        if (auto product = txt_value(a, "product")) {
            std::string_view p = trim_white_space(*product);
            while (p.starts_with('(')) p.remove_prefix(1);
            while (p.ends_with(')')) p.remove_suffix(1);
            p = trim_white_space(p);
            if (!p.empty()) return std::string(p);
        }
    }
    return std::string(default_capability_name(kind));
}

// Unreserved URL characters plus '/', so the accepted path needs no percent-encoding.
bool is_rp_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '-' || c == '_' || c == '.' || c == '~';
}

// The queue path a printer announces in TXT "rp", when it is a plain relative path.
std::optional<std::string> rp_path(std::string_view rp) {
    // Leading slashes are stripped and exactly one is put back: " //ipp/print " gives
    // "/ipp/print". Rejected are an empty result, anything over 128 characters, any "..", and any
    // other character such as a space, "?" or "%".
    rp = trim_white_space(rp);
    while (rp.starts_with('/')) rp.remove_prefix(1);
    if (rp.empty() || rp.size() > 128 || rp.find("..") != std::string_view::npos) {
        return std::nullopt;
    }
    if (!std::all_of(rp.begin(), rp.end(), is_rp_char)) return std::nullopt;
    return "/" + std::string(rp);
}

// A linear, exact, case-sensitive scan, so `st` must already be in normalized form. It is
// consulted only when the service catalog gives no launch scheme.
std::optional<std::string_view> builtin_dnssd_scheme(std::string_view st) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kSchemes = {{
        {"_rfb._tcp", "vnc"},
        {"_rdp._tcp", "rdp"},
        {"_ssh._tcp", "ssh"},
        {"_smb._tcp", "smb"},
        {"_nfs._tcp", "nfs"},
        {"_ftp._tcp", "ftp"},
        {"_http._tcp", "http"},
        {"_raop._tcp", "raop"},
        {"_daap._tcp", "daap"},
        {"_dacp._tcp", "dacp"},
        {"_https._tcp", "https"},
        {"_webdav._tcp", "webdav"},
        {"_telnet._tcp", "telnet"},
        {"_webdavs._tcp", "webdavs"},
        {"_airplay._tcp", "airplay"},
        {"_sftp-ssh._tcp", "sftp"},
        {"_afpovertcp._tcp", "afp"},
        {"_googlecast._tcp", "cast"},
        {"_spotify-connect._tcp", "spotify"},
    }};
    for (const auto& [type, scheme] : kSchemes) {
        if (type == st) return scheme;
    }
    return std::nullopt;
}

// "_ipp._tcp" gives "ipp": the label without its protocol suffixes and leading underscores.
std::string label_scheme(std::string_view st) {
    while (st.ends_with("._tcp")) st.remove_suffix(5);
    while (st.ends_with("._udp")) st.remove_suffix(5);
    while (st.starts_with('_')) st.remove_prefix(1);
    // The "._tcp" suffixes are stripped before the "._udp" ones, so "_x._udp._tcp" gives "x" but
    // "_x._tcp._udp" gives "x._tcp". A type left empty, such as "._tcp", gives "tcp".
    return st.empty() ? std::string("tcp") : std::string(st);
}

// Order of preference: the catalog row's launch scheme when it is non-empty, then the built-in
// table, then the type's own label.
std::string dnssd_scheme(const std::string& st) {
    const ServiceCatalogLookup lookup = find_service_catalog_row(st);
    if (lookup.row && !lookup.row->launch_scheme.empty()) return lookup.row->launch_scheme;
    if (auto scheme = builtin_dnssd_scheme(st)) return std::string(*scheme);
    return label_scheme(st);
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Hostname locators and hosts that do not parse as an IP address default to the local network;
// only a literal address is classified by range.
AddressScope manual_scope(const EndpointFact& e) {
    if (e.locator != EndpointLocator::Ip) return AddressScope::Lan;
    const auto ip = parse_ip_addr(e.host);
    if (!ip) return AddressScope::Lan;
    return manual_address_scope(*ip);
}

// True only when `host` parses as an IP literal equal to one of the addresses observed for this
// device.
bool is_locator_address(std::string_view host, const std::vector<LocatorFact>& locators) {
    const auto ip = parse_ip_addr(host);
    if (!ip) return false;
    return std::any_of(locators.begin(), locators.end(),
                       [&](const LocatorFact& l) { return l.ip == *ip; });
}

// Runs after every attribute so the full locator list is known. An admin URL is kept only when its
// host names the announcing host (compared after hostname normalization) or one of the device's
// own addresses, so a URL pointing at another machine is dropped.
void add_admin_pages(FactDerivation& d) {
    for (const auto& admin : d.admin_urls) {
        auto e = parse_http_endpoint(admin.url);
        if (!e) continue;
        const bool same_host = normalize_hostname(e->host) == normalize_hostname(admin.host);
        if (!same_host && !is_locator_address(e->host, d.facts.locators)) continue;
        CapabilityFact cap;
        cap.natural_key = "printer-admin:" + lower_trimmed(admin.instance);
        cap.name = admin.instance.empty() ? std::string("Administration") : admin.instance;
        cap.endpoints.push_back(std::move(*e));
        cap.kind = CapabilityKind::Administration;
        d.facts.capabilities.push_back(std::move(cap));
    }
}

void apply_scopes_and_addresses(ObservedFacts& facts) {
    // Hostname endpoints take the best scope among all locators. IP endpoints take the scope of
    // the locator with the same address and keep their own scope when none matches.
    const AddressScope best = best_scope(facts.locators);
    for (auto& cap : facts.capabilities) {
        for (auto& e : cap.endpoints) {
            if (e.locator == EndpointLocator::Hostname) {
                e.scope = best;
                continue;
            }
            const auto ip = parse_ip_addr(e.host);
            if (!ip) continue;
            const auto it = std::find_if(facts.locators.begin(), facts.locators.end(),
                                         [&](const LocatorFact& l) { return l.ip == *ip; });
            if (it != facts.locators.end()) e.scope = it->scope;
        }
        if (cap.endpoints.empty()) continue;
        for (const auto& locator : facts.locators) {
            std::string host = ip_text(locator.ip);
            const bool present = std::any_of(cap.endpoints.begin(), cap.endpoints.end(),
                                             [&](const EndpointFact& e) { return e.host == host; });
            if (present) continue;
            EndpointFact copy = cap.endpoints.front();
            copy.host = std::move(host);
            copy.locator = EndpointLocator::Ip;
            copy.scope = locator.scope;
            cap.endpoints.push_back(std::move(copy));
        }
    }
}

// A UPnP service without endpoints adds nothing that a device capability of its kind does not.
void prune_upnp_services(std::vector<CapabilityFact>& caps) {
    // Only keys starting "upnp:" are candidates; "upnp-device:" keys never match that prefix, so
    // device capabilities are never removed here. A service without endpoints goes when its kind
    // is Unknown or a device capability already has its kind.
    std::set<CapabilityKind> device_kinds;
    for (const auto& c : caps) {
        if (c.natural_key.starts_with("upnp-device:")) device_kinds.insert(c.kind);
    }
    std::erase_if(caps, [&](const CapabilityFact& c) {
        return c.natural_key.starts_with("upnp:") && c.endpoints.empty() &&
               (c.kind == CapabilityKind::Unknown || device_kinds.contains(c.kind));
    });
}

}  // namespace

// Private ranges of either family count as the local network.
AddressScope manual_address_scope(const IpAddr& ip) {
    if (ip.is_v4()) {
        const auto b = ip.v4_bytes();
        if (b[0] == 10 || (b[0] == 172 && (b[1] & 0xF0) == 16) || (b[0] == 192 && b[1] == 168)) {
            return AddressScope::Lan;
        }
        if (b[0] == 169 && b[1] == 254) return AddressScope::LinkLocal;
        return AddressScope::Unknown;
    }
    const auto& b = ip.v6_bytes();
    if ((b[0] & 0xFE) == 0xFC) return AddressScope::Lan;
    if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return AddressScope::LinkLocal;
    return AddressScope::Unknown;
}

// A type without a kind adds nothing. A printer needs both a printer service type and non-empty
// TXT data, so a printer announcement without TXT gets no TXT-derived name, admin URL or queue
// path.
void add_dnssd_capability(FactDerivation& d, const attr::DnsSd& a) {
    const auto kind = classify_service_type(a.service_type);
    if (!kind) return;
    const std::string st = normalize_service_type(a.service_type);
    const bool printer = is_printer_service_type(st) && !a.txt.empty();

    CapabilityFact cap;
    cap.name = dnssd_name(a, printer, *kind);
    std::optional<std::string> path;
    if (printer) {
        if (auto url = txt_value(a, "adminurl")) {
            d.admin_urls.push_back({std::string(*url), a.host, a.instance});
        }
        if (auto rp = txt_value(a, "rp")) path = rp_path(*rp);
    }
    // The first instance that is non-empty after its MAC prefix is stripped and contains no UUID
    // becomes the service name hint; later ones never replace it.
    if (!d.facts.service_name_hint) {
        const std::string_view t = strip_mac_prefix(a.instance);
        if (!t.empty() && !contains_uuid(t)) d.facts.service_name_hint = std::string(t);
    }
    // The scope comes from the locators seen so far; apply_scopes_and_addresses sets it again once
    // all of them are known.
    cap.endpoints.push_back(make_endpoint_fact(dnssd_scheme(st), a.service_type, a.host, a.port,
                                               std::move(path), best_scope(d.facts.locators)));
    cap.natural_key = "dnssd:" + st + ":" + lower_trimmed(a.instance);
    cap.kind = *kind;
    d.facts.capabilities.push_back(std::move(cap));
}

void add_ws_discovery_capabilities(FactDerivation& d, const attr::WsDiscovery& a) {
    // A camera is named by its ONVIF "name" scope, then its "hardware" scope, then "Camera". The
    // fixed keys "onvif:device" and "wsd:printer" make repeated announcements give equal keys.
    if (is_onvif_camera(a.types, a.scopes)) {
        auto name = onvif_scope_value(a.scopes, "name");
        if (!name) name = onvif_scope_value(a.scopes, "hardware");
        d.facts.capabilities.push_back(
            {"onvif:device", name.value_or("Camera"), {}, CapabilityKind::Camera});
    }
    const bool printer = std::any_of(a.types.begin(), a.types.end(), [](const std::string& t) {
        return t.starts_with(kWsdPrintNamespace) && t.ends_with("#PrintDeviceType");
    });
    if (printer) {
        d.facts.capabilities.push_back({"wsd:printer", "Printer", {}, CapabilityKind::Printing});
    }
}

// The kind is chosen from substrings of the lowercased device type. A device of any other type
// counts as Administration only when its presentation URL parses as an HTTP endpoint; without
// either, nothing is added. Example: "urn:schemas-upnp-org:device:MediaServer:1" gives MediaAccess
// and the key "upnp-device:urn:schemas-upnp-org:device:mediaserver:1". A blank type keeps
// "upnp-device:presentation".
void add_upnp_device_capability(FactDerivation& d, const attr::UpnpDevice& a) {
    std::optional<EndpointFact> endpoint;
    if (a.presentation_url) endpoint = parse_http_endpoint(*a.presentation_url);

    std::optional<CapabilityKind> kind;
    std::string natural_key = "upnp-device:presentation";
    if (a.device_type) {
        const std::string type = ascii_lowercase(*a.device_type);
        if (contains(type, "internetgatewaydevice")) {
            kind = CapabilityKind::Administration;
        } else if (contains(type, "mediaserver")) {
            kind = CapabilityKind::MediaAccess;
        } else if (contains(type, "mediarenderer")) {
            kind = CapabilityKind::MediaPlayback;
        }
        if (!trim_white_space(*a.device_type).empty()) natural_key = "upnp-device:" + type;
    }
    if (!kind && endpoint) kind = CapabilityKind::Administration;
    if (!kind) return;

    CapabilityFact cap;
    cap.natural_key = std::move(natural_key);
    cap.name = a.friendly_name ? *a.friendly_name : std::string(default_capability_name(*kind));
    if (endpoint) cap.endpoints.push_back(std::move(*endpoint));
    cap.kind = *kind;
    d.facts.capabilities.push_back(std::move(cap));
}

// Each service is added with no endpoints and the kind's default name, even when its kind is
// Unknown; prune_upnp_services decides later whether it stays. The key joins the trimmed,
// lowercased type and service id, and a missing id leaves the key ending in ":".
void add_upnp_service_capability(FactDerivation& d, const attr::UpnpService& a) {
    const std::string type = ascii_lowercase(a.service_type);
    CapabilityKind kind = CapabilityKind::Unknown;
    if (contains(type, "contentdirectory") || contains(type, ":mediaserver:")) {
        kind = CapabilityKind::MediaAccess;
    } else if (contains(type, "avtransport") || contains(type, "renderingcontrol") ||
               contains(type, ":mediarenderer:")) {
        kind = CapabilityKind::MediaPlayback;
    } else if (contains(type, "wanipconnection") || contains(type, "wanpppconnection") ||
               contains(type, "wanconnectiondevice")) {
        kind = CapabilityKind::Administration;
    }
    const std::string id = a.service_id ? ascii_lowercase(trim_white_space(*a.service_id)) : "";
    d.facts.capabilities.push_back(
        {"upnp:" + ascii_lowercase(trim_white_space(a.service_type)) + ":" + id,
         std::string(default_capability_name(kind)),
         {},
         kind});
}

// An unparsable kind becomes Application. The endpoint is built with the local-network scope and
// then rescoped by its literal address. It goes to manual_capabilities, which
// apply_scopes_and_addresses and the path extension never touch.
void add_manual_capability(FactDerivation& d, const attr::Entry& a, std::string pin) {
    const CapabilityKind kind = parse_capability_kind(a.kind).value_or(CapabilityKind::Application);
    std::string scheme = ascii_lowercase(trim_white_space(a.scheme));
    const std::string_view service_type = service_type_for_scheme(scheme);
    std::optional<std::string> path;
    if (a.path && !a.path->empty()) path = *a.path;

    EndpointFact e = make_endpoint_fact(std::move(scheme), service_type, a.host, a.port,
                                        std::move(path), AddressScope::Lan);
    e.scope = manual_scope(e);

    CapabilityFact cap;
    cap.natural_key = "manual:" + pin;
    const std::string_view name = trim_white_space(a.name);
    cap.name = name.empty() ? std::string(default_capability_name(kind)) : std::string(name);
    cap.endpoints.push_back(std::move(e));
    cap.kind = kind;
    d.facts.manual_capabilities.push_back(std::move(cap));
}

// The order matters. Admin pages are added before the path extension so their endpoints also get
// it. The path is filled before scopes so cloned per-address endpoints inherit it. Pruning comes
// last, when endpoints are final.
void finish_capability_facts(FactDerivation& d) {
    ObservedFacts& facts = d.facts;
    if (facts.site_host) {
        for (auto& cap : facts.manual_capabilities) {
            for (auto& e : cap.endpoints) {
                if (e.locator == EndpointLocator::Hostname) e.scope = AddressScope::Unknown;
            }
        }
    }
    add_admin_pages(d);
    if (d.path_extension) {
        for (auto& cap : facts.capabilities) {
            for (auto& e : cap.endpoints) {
                if (!e.path) e.path = *d.path_extension;
            }
        }
    }
    apply_scopes_and_addresses(facts);
    prune_upnp_services(facts.capabilities);
}

}  // namespace karvo::core
