/*
 * Derives the ObservedFacts of one observation from its attribute list. derive_facts visits each
 * attribute in order with AttributeVisitor, which adds identity keys, asserted keys from
 * extensions, locators and naming hints, and hands service-bearing attributes to the capability
 * rules after their key rules. Then finish_capability_facts runs the later passes, make_valid
 * repairs broken UTF-8 in every text, and the observed keys are sorted and deduplicated. Order of
 * attributes matters: some hints are set only while still empty, while later attributes overwrite
 * the label and friendly name hints.
 */
#include "core/facts/derive_facts.hpp"

#include <string>
#include <utility>

#include "core/base/identity_key_sort.hpp"
#include "core/base/unicode.hpp"
#include "core/facts/capability_facts.hpp"
#include "core/facts/naming.hpp"
#include "core/text/ascii.hpp"
#include "core/text/mac.hpp"
#include "core/text/names.hpp"
#include "core/text/onvif.hpp"
#include "core/text/service_types.hpp"
#include "core/text/uuid_text.hpp"
#include "core/url/normalize_host.hpp"

namespace karvo::core {
namespace {

// Only A–Z are folded, so other bytes, including non-ASCII ones, must match exactly:
// "_Workstation._TCP" equals "_workstation._tcp".
constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

void add_mac_key(ObservedFacts& facts, std::optional<std::string> mac) {
    if (mac) add_identity_key(facts.keys, KeyClass::Mac, std::move(*mac));
}

// "NAS [00:11:32:aa:bb:cc]" of a workstation announcement carries the host's MAC address.
void workstation_rule(ObservedFacts& facts, const attr::DnsSd& a) {
    if (!equals_ignoring_ascii_case(a.service_type, "_workstation._tcp")) return;
    // The last " [" is used, and the text must end with "]". For "NAS [00:11:32:aa:bb:cc]", open
    // is 3 and the size is 23, giving substr(5, 17), the 17 characters inside the brackets. A text
    // that is not a unicast MAC adds no key.
    const auto open = a.instance.rfind(" [");
    if (open == std::string::npos || !a.instance.ends_with(']')) return;
    const std::string_view inner =
        std::string_view(a.instance).substr(open + 2, a.instance.size() - open - 3);
    add_mac_key(facts, normalize_unicast_mac(inner));
}

void device_id_rule(ObservedFacts& facts, const attr::DnsSd& a) {
    const std::string st = normalize_service_type(a.service_type);
    if (st != "_raop._tcp" && st != "_airplay._tcp") return;
    if (const auto it = a.txt.find("deviceid"); it != a.txt.end()) {
        add_mac_key(facts, parse_device_id_mac(it->second));
    }
}

// A UDN, when present, decides alone. Otherwise the whole USN is trimmed and lowercased, and
// "uuid:ABC::upnp:rootdevice" gives the key "abc", the part before "::".
void ssdp_rule(ObservedFacts& facts, const attr::Ssdp& a) {
    if (a.udn) {
        add_identity_key(facts.keys, KeyClass::Udn, normalize_udn(*a.udn));
        return;
    }
    const std::string usn = ascii_lowercase(trim_white_space(a.usn));
    if (!usn.starts_with("uuid:")) return;
    std::string_view id = std::string_view(usn).substr(5);
    id = id.substr(0, id.find("::"));
    add_identity_key(facts.keys, KeyClass::Udn, std::string(trim_white_space(id)));
}

// Some makers derive the UDN from the MAC address; the address then identifies the device.
void vendor_rule(ObservedFacts& facts, const attr::UpnpDevice& a) {
    std::string joined;
    for (const auto* part :
         {&a.manufacturer, &a.model_name, &a.model_description, &a.manufacturer_url}) {
        if (!*part) continue;
        if (!joined.empty()) joined.push_back(' ');
        joined += **part;
    }
    joined = ascii_lowercase(joined);
    const std::string udn = normalize_udn(a.udn);
    if (joined.find("qnap") != std::string::npos && udn.size() == 36 &&
        udn.starts_with("4d696e69-444c-164e-9d41-")) {
        if (auto mac = normalize_unicast_mac(std::string_view(udn).substr(24))) {
            add_mac_key(facts, std::move(mac));
            return;
        }
    }
    if (joined.find("synology") != std::string::npos && a.serial_number) {
        const std::string serial = ascii_lowercase(trim_white_space(*a.serial_number));
        if (serial.size() == 12 && all_ascii_hex(serial) &&
            udn == "73796e6f-6473-6d00-0000-" + serial) {
            add_mac_key(facts, normalize_unicast_mac(serial));
        }
    }
}

void host_key_rule(ObservedFacts& facts, std::string_view value) {
    // The value splits at its first colon only, so "mac:00:11:32:aa:bb:cc" gives the class "mac"
    // and the text "00:11:32:aa:bb:cc". An unknown class or a value without a colon is ignored.
    const auto colon = value.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view class_name = value.substr(0, colon);
    const std::string_view text = value.substr(colon + 1);
    if (class_name == "hostname") {
        add_identity_key(facts.asserted_keys, KeyClass::Hostname, normalize_hostname(text));
    } else if (class_name == "mac") {
        if (auto mac = normalize_mac(text)) {
            add_identity_key(facts.asserted_keys, KeyClass::Mac, std::move(*mac));
        }
    } else if (class_name == "udn") {
        add_identity_key(facts.asserted_keys, KeyClass::Udn, normalize_udn(text));
    } else if (class_name == "pin") {
        add_identity_key(facts.asserted_keys, KeyClass::Pin, std::string(text));
    }
}

// These keys go to asserted_keys, not the observed keys. "site" also sets site_host, which
// finish_capability_facts reads. A later "path" replaces an earlier one.
void extension_rule(FactDerivation& d, const attr::Extension& a) {
    ObservedFacts& facts = d.facts;
    if (a.key == "host-key") {
        host_key_rule(facts, a.value);
    } else if (a.key == "host-pin") {
        if (auto pin = normalize_uuid(a.value)) {
            add_identity_key(facts.asserted_keys, KeyClass::Pin, std::move(*pin));
        }
    } else if (a.key == "site") {
        if (auto host = normalize_host(a.value)) {
            add_identity_key(facts.asserted_keys, KeyClass::Site, *host);
            facts.site_host = std::move(*host);
        }
    } else if (a.key == "path") {
        d.path_extension = a.value;
    }
}

struct AttributeVisitor {
    FactDerivation& d;

    void operator()(const attr::Mac& a) const { add_mac_key(d.facts, normalize_mac(a.addr)); }
    void operator()(const attr::Hostname& a) const { add_hostname_fact(d.facts, a.name); }
    void operator()(const attr::Address& a) const { d.facts.locators.push_back({a.ip, a.scope}); }
    void operator()(const attr::DnsSd& a) const {
        add_hostname_fact(d.facts, a.host);
        workstation_rule(d.facts, a);
        device_id_rule(d.facts, a);
        add_dnssd_capability(d, a);
    }
    void operator()(const attr::WsDiscovery& a) const {
        // The ONVIF name is used only while neither a friendly name nor a service name hint
        // exists, so a UPnP or DNS-SD name seen earlier takes precedence.
        if (!d.facts.friendly_name_hint && !d.facts.service_name_hint) {
            d.facts.service_name_hint = onvif_scope_value(a.scopes, "name");
        }
        add_ws_discovery_capabilities(d, a);
    }
    void operator()(const attr::Ssdp& a) const { ssdp_rule(d.facts, a); }
    void operator()(const attr::UpnpDevice& a) const {
        // The UDN key is added whatever the vendor rule finds; a later friendly name replaces an
        // earlier one.
        add_identity_key(d.facts.keys, KeyClass::Udn, normalize_udn(a.udn));
        vendor_rule(d.facts, a);
        if (a.friendly_name) d.facts.friendly_name_hint = *a.friendly_name;
        add_upnp_device_capability(d, a);
    }
    void operator()(const attr::UpnpService& a) const { add_upnp_service_capability(d, a); }
    void operator()(const attr::UserLabel& a) const { d.facts.label_hint = a.label; }
    void operator()(const attr::UserAlias& a) const { d.facts.aliases.push_back(a.alias); }
    void operator()(const attr::UserPin&) const { d.facts.user_pin = true; }
    // An entry whose pin does not normalize as a UUID adds no capability.
    void operator()(const attr::Entry& a) const {
        if (auto pin = normalize_uuid(a.pin)) add_manual_capability(d, a, std::move(*pin));
    }
    void operator()(const attr::Extension& a) const { extension_rule(d, a); }
};

void make_valid(std::string& text) {
    if (!is_valid_utf8(text)) text = to_valid_utf8(text);
}

void make_valid(std::optional<std::string>& text) {
    if (text) make_valid(*text);
}

void make_valid(std::vector<CapabilityFact>& caps) {
    for (auto& c : caps) {
        make_valid(c.natural_key);
        make_valid(c.name);
        for (auto& e : c.endpoints) {
            make_valid(e.scheme);
            make_valid(e.service_type);
            make_valid(e.host);
            make_valid(e.path);
        }
    }
}

// Announcements from the network may carry broken UTF-8; every text the facts hand on is valid.
void make_valid(ObservedFacts& facts) {
    for (auto& k : facts.keys) make_valid(k.value);
    // Two broken values may now read alike; keep the first of them.
    std::vector<IdentityKey> asserted;
    for (auto& k : facts.asserted_keys) {
        make_valid(k.value);
        add_identity_key(asserted, k.key_class, std::move(k.value));
    }
    facts.asserted_keys = std::move(asserted);
    for (auto& alias : facts.aliases) make_valid(alias);
    make_valid(facts.capabilities);
    make_valid(facts.manual_capabilities);
    make_valid(facts.label_hint);
    make_valid(facts.friendly_name_hint);
    make_valid(facts.service_name_hint);
    make_valid(facts.hostname_hint);
    make_valid(facts.site_host);
}

}  // namespace

// finish_capability_facts runs before make_valid so that texts it adds are repaired too. The
// observed keys are sorted before dedup_identity_keys runs.
ObservedFacts derive_facts(std::span<const Attribute> payload) {
    FactDerivation d;
    const AttributeVisitor visit{d};
    for (const auto& attribute : payload) visit_attribute(visit, attribute);
    finish_capability_facts(d);
    make_valid(d.facts);
    sort_identity_keys(d.facts.keys);
    dedup_identity_keys(d.facts.keys);
    return std::move(d.facts);
}

}  // namespace karvo::core
