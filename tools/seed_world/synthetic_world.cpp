/*
 * Builds a deterministic synthetic network for seed-world: each device index gets a profile, an
 * identity (name, host, 10.x address, MAC, UDN, serial) and a set of discovery reports, all drawn
 * from generators seeded by the spec's seed, the index and a stream number, so any device can be
 * re-derived on its own at any time. build_synthetic_world applies those reports to a core::World
 * in index order, then makes a second seeded pass that adds manual entries, goodbyes and forget
 * decisions, adds site entries, ticks the world to `now` and invents usage for some capabilities.
 * count_world tallies the result by kind.
 */
#include "tools/seed_world/synthetic_world.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace karvo::tools {
namespace {

using core::Observation;
using core::Timestamp;
namespace attr = core::attr;

// splitmix64: tiny, and the same numbers on every platform (the standard distributions are not).
class Rng {
  public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    // Example: chance(20) is true when below(100) yields 0..19, one time in five.
    bool chance(unsigned percent) { return below(100) < percent; }

  private:
    std::uint64_t state_;
};

// Streams keep a device's draws apart: 1 picks the profile, 2 the identity, 3 the optional
// reports, 4 the manual entry. Each call starts a fresh generator, so repeating a call repeats its
// numbers, which build_synthetic_world relies on when it calls describe and device_observations
// again.
Rng device_rng(const SyntheticSpec& spec, int index, std::uint64_t stream) {
    return Rng(spec.seed * 0x100000001B3ULL + static_cast<std::uint64_t>(index) * 0x9E3779B9ULL +
               stream);
}

enum class Profile { Router, Computer, Phone, Printer, Camera, Nas, Media, Iot };

// Index 0 is always the router; the rest split 20% Computer, 20% Phone, 8% each Printer, Camera
// and Nas, 16% Media and 20% Iot.
Profile profile_of(const SyntheticSpec& spec, int index) {
    if (index == 0) return Profile::Router;
    Rng rng = device_rng(spec, index, 1);
    const unsigned r = rng.below(100);
    if (r < 20) return Profile::Computer;
    if (r < 40) return Profile::Phone;
    if (r < 48) return Profile::Printer;
    if (r < 56) return Profile::Camera;
    if (r < 64) return Profile::Nas;
    if (r < 80) return Profile::Media;
    return Profile::Iot;
}

// Includes non-ASCII names, so device names and scopes carry UTF-8 text.
constexpr std::array<std::string_view, 10> kRooms = {"Living Room", "Kitchen", "Office", "Bedroom",
                                                     "Garage",      "Hall",    "Attic",  "Büro",
                                                     "Lab",         "客厅"};
// Vendor prefixes: universally administered, unicast.
constexpr std::array<std::string_view, 6> kPrefixes = {"00:11:32", "3c:22:fb", "a4:5e:60",
                                                       "b8:27:eb", "f0:18:98", "00:1b:63"};

// Everything describe derives for one index; it is rebuilt on each call rather than stored.
struct Device {
    int index = 0;
    Profile profile = Profile::Iot;
    std::string name;  // a person's name for it
    std::string host;  // mDNS host name
    core::IpAddr ip;
    std::string ip_text;
    std::string mac;
    std::string udn;  // without "uuid:"
    std::string serial;
};

// The low 48 bits as twelve zero-padded lower-case hex digits.
std::string hex12(std::uint64_t v) {
    return fmt::format("{:012x}", v & 0xFFFFFFFFFFFFULL);
}

Device describe(const SyntheticSpec& spec, int index) {
    Device d;
    d.index = index;
    d.profile = profile_of(spec, index);
    Rng rng = device_rng(spec, index, 2);
    static constexpr std::array<std::string_view, 8> kWords = {"Router", "PC",  "Phone", "Printer",
                                                               "Camera", "NAS", "TV",    "Plug"};
    static constexpr std::array<std::string_view, 8> kHosts = {"router", "pc",  "phone", "printer",
                                                               "cam",    "nas", "tv",    "plug"};
    const auto p = static_cast<std::size_t>(d.profile);
    // kWords and kHosts are indexed by the profile's position in Profile, so they must keep its
    // order; e.g. a Media device at index 7 gets "<room> TV 7" and "tv-7.local".
    d.name = fmt::format("{} {} {}", kRooms[rng.below(kRooms.size())], kWords[p], index);
    d.host = fmt::format("{}-{}.local", kHosts[p], index);
    // Laptops left with their factory name all answer to the same host name.
    if (d.profile == Profile::Computer && rng.chance(10)) d.host = "macbook-pro.local";
    // 10.0.0.0/8 has room for every size we build; .0 and .255 are left out.
    const auto n = static_cast<std::uint32_t>(index);
    const std::uint8_t b1 = static_cast<std::uint8_t>(n / (254 * 256));
    const std::uint8_t b2 = static_cast<std::uint8_t>((n / 254) % 256);
    const std::uint8_t b3 = static_cast<std::uint8_t>(n % 254 + 1);
    d.ip = core::IpAddr::v4({10, b1, b2, b3});
    d.ip_text = fmt::format("10.{}.{}.{}", b1, b2, b3);
    // The same twelve hex digits serve as serial, and their last six form the MAC's lower half
    // after a drawn vendor prefix.
    const std::string tail = hex12(rng.next());
    d.serial = tail;
    d.mac = fmt::format("{}:{}:{}:{}", kPrefixes[rng.below(kPrefixes.size())], tail.substr(6, 2),
                        tail.substr(8, 2), tail.substr(10, 2));
    // The order of these draws fixes the values, so reordering them changes every generated world.
    d.udn =
        fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{}", rng.next() & 0xFFFFFFFF, rng.next() & 0xFFFF,
                    rng.next() & 0xFFFF, rng.next() & 0xFFFF, hex12(rng.next()));
    if (d.profile == Profile::Nas) {
        // This maker derives the UDN from the serial, which is the MAC address: the UPnP
        // description then carries both keys and joins the entities the two were seen under.
        d.serial = fmt::format("001132{}", tail.substr(6));
        d.mac = fmt::format("00:11:32:{}:{}:{}", tail.substr(6, 2), tail.substr(8, 2),
                            tail.substr(10, 2));
        // The UDN thus ends in the serial, which equals the MAC without colons.
        d.udn = "73796e6f-6473-6d00-0000-" + d.serial;
    }
    return d;
}

// First and last seen are both `at`; a lifetime in seconds sets expires_at that much later, and
// nullopt leaves expires_at untouched.
Observation report(std::string source, std::vector<core::Attribute> payload, Timestamp at,
                   std::optional<std::int64_t> lifetime) {
    Observation o;
    o.source = std::move(source);
    o.payload = std::move(payload);
    o.first_seen_at = at;
    o.last_seen_at = at;
    if (lifetime) o.expires_at = Timestamp::from_seconds(at.seconds + *lifetime);
    return o;
}

attr::Address lan(const Device& d) {
    return attr::Address{d.ip, core::AddressScope::Lan};
}

Observation neighbor(const Device& d, Timestamp at) {
    // A 90-second neighbour row with address, MAC and interface, in that order; the rotated-MAC
    // case in device_observations reads the MAC at payload[1].
    return report("neighbor", {lan(d), attr::Mac{d.mac}, attr::Extension{"iface", "eth0"}}, at, 90);
}

Observation mdns(const Device& d, std::string instance, std::string type, std::uint16_t port,
                 std::map<std::string, std::string> txt, Timestamp at) {
    // mDNS reports carry no lifetime, so no expiry time is set for them.
    return report("mdns",
                  {attr::Hostname{d.host, core::HostnameSource::Mdns}, lan(d),
                   attr::DnsSd{std::move(instance), std::move(type), d.host, port, std::move(txt)}},
                  at, std::nullopt);
}

// The USN joins the UDN with upnp:rootdevice, and the description URL points at port 49152 of the
// device's address; lifetime 1800 seconds.
Observation ssdp(const Device& d, Timestamp at) {
    return report(
        "ssdp",
        {attr::Ssdp{fmt::format("uuid:{}::upnp:rootdevice", d.udn), "uuid:" + d.udn,
                    "upnp:rootdevice", fmt::format("http://{}:49152/desc.xml", d.ip_text)},
         lan(d)},
        at, 1800);
}

// One UpnpDevice followed by one UpnpService per service type, all in a single report with an
// 1800-second lifetime.
Observation upnp(const Device& d, std::string device_type, std::string manufacturer,
                 std::string model, std::optional<std::string> presentation,
                 std::vector<std::string> services, Timestamp at) {
    attr::UpnpDevice device;
    device.udn = "uuid:" + d.udn;
    device.device_type = std::move(device_type);
    device.friendly_name = d.name;
    device.manufacturer = std::move(manufacturer);
    device.model_name = std::move(model);
    device.model_number = "1.0";
    device.serial_number = d.serial;
    device.presentation_url = std::move(presentation);
    std::vector<core::Attribute> payload{std::move(device)};
    for (auto& type : services) {
        // The id is the text after the colon before the version, found by searching back from size
        // − 3 so the final ":1" is skipped. Example:
        // "urn:schemas-upnp-org:service:WANIPConnection:1" gives "WANIPConnection:1", so control
        // goes to "/ctl/WANIPConnection:1".
        const std::string id = type.substr(type.rfind(':', type.size() - 3) + 1);
        payload.push_back(attr::UpnpService{std::move(type), "urn:upnp-org:serviceId:" + id,
                                            "/ctl/" + id, "/evt/" + id, "/scpd/" + id + ".xml"});
    }
    return report("upnp", std::move(payload), at, 1800);
}

// Also carries address and MAC, plus one XAddr at the device's device_service path; lifetime 200
// seconds.
Observation ws_discovery(const Device& d, std::vector<std::string> types,
                         std::vector<std::string> scopes, Timestamp at) {
    attr::WsDiscovery ws;
    ws.endpoint = "urn:uuid:" + d.udn;
    ws.types = std::move(types);
    ws.scopes = std::move(scopes);
    ws.xaddrs = {fmt::format("http://{}/onvif/device_service", d.ip_text)};
    ws.metadata_version = 1;
    ws.app_instance = 1;
    ws.received_on = core::IpAddr::v4({10, 0, 0, 2});
    return report("ws-discovery", {lan(d), attr::Mac{d.mac}, std::move(ws)}, at, 200);
}

// Spaces become underscores so a name fits into one scope URI, e.g. "Office Camera 4" becomes
// "Office_Camera_4".
std::string scope_text(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == ' ') c = '_';
    }
    return out;
}

}  // namespace

std::vector<Observation> device_observations(const SyntheticSpec& spec, int index, Timestamp at) {
    const Device d = describe(spec, index);
    // Stream 3 decides the optional reports, so which branches run never affects describe's
    // identity draws.
    Rng rng = device_rng(spec, index, 3);
    std::vector<Observation> out;
    // The neighbour row always comes first; the goodbye pass takes front() of this list.
    out.push_back(neighbor(d, at));
    switch (d.profile) {
        case Profile::Router:
            out.push_back(ssdp(d, at));
            out.push_back(upnp(d, "urn:schemas-upnp-org:device:InternetGatewayDevice:1", "Netgear",
                               "R7000", fmt::format("http://{}/", d.ip_text),
                               {"urn:schemas-upnp-org:service:WANIPConnection:1",
                                "urn:schemas-upnp-org:service:Layer3Forwarding:1"},
                               at));
            out.push_back(mdns(d, d.name, "_http._tcp", 80, {{"path", "/"}}, at));
            break;
        case Profile::Computer:
            out.push_back(
                mdns(d, fmt::format("{} [{}]", d.name, d.mac), "_workstation._tcp", 9, {}, at));
            out.push_back(mdns(d, d.name, "_ssh._tcp", 22, {}, at));
            if (rng.chance(50)) out.push_back(mdns(d, d.name, "_smb._tcp", 445, {}, at));
            if (rng.chance(30)) out.push_back(mdns(d, d.name, "_rfb._tcp", 5900, {}, at));
            if (rng.chance(20)) {
                // The address moved to another machine: the same IP answers with another MAC
                // address.
                Observation rotated = neighbor(d, at);
                // payload[1] is the Mac attribute because neighbor puts it second; the new address
                // keeps first octet 5a and middle octets 0e:11:22, drawing the second and last.
                core::attribute_get<attr::Mac>(rotated.payload[1]).addr =
                    fmt::format("5a:{}:{}:{}:{}:{}", hex12(rng.next()).substr(0, 2), "0e", "11",
                                "22", hex12(rng.next()).substr(0, 2));
                out.push_back(std::move(rotated));
            }
            break;
        case Profile::Phone:
            if (rng.chance(60)) {
                out.push_back(mdns(d, d.name, "_companion-link._tcp", 49153,
                                   {{"rpBA", "AA:BB:CC:DD:EE:FF"}, {"rpVr", "360.4"}}, at));
            }
            break;
        case Profile::Printer:
            out.push_back(mdns(d, d.name, "_ipp._tcp", 631,
                               {{"adminurl", fmt::format("http://{}/", d.host)},
                                {"pdl", "application/pdf,image/urf"},
                                {"rp", "ipp/print"},
                                {"ty", "LaserJet " + std::to_string(index)},
                                {"txtvers", "1"}},
                               at));
            out.push_back(mdns(d, d.name, "_http._tcp", 80, {{"path", "/"}}, at));
            out.push_back(ws_discovery(
                d, {"http://schemas.microsoft.com/windows/2006/08/wdp/print#PrintDeviceType"}, {},
                at));
            break;
        case Profile::Camera:
            out.push_back(
                ws_discovery(d,
                             {"http://www.onvif.org/ver10/network/wsdl#NetworkVideoTransmitter",
                              "http://www.onvif.org/ver10/device/wsdl#Device"},
                             {"onvif://www.onvif.org/type/video_encoder",
                              "onvif://www.onvif.org/name/" + scope_text(d.name),
                              "onvif://www.onvif.org/hardware/IPC-" + std::to_string(index % 7),
                              "onvif://www.onvif.org/location/country/de"},
                             at));
            break;
        case Profile::Nas:
            out.push_back(ssdp(d, at));
            out.push_back(mdns(d, d.name, "_smb._tcp", 445, {}, at));
            out.push_back(
                mdns(d, fmt::format("{} [{}]", d.name, d.mac), "_workstation._tcp", 9, {}, at));
            out.push_back(
                mdns(d, d.name, "_http._tcp", 5000, {{"path", "/"}, {"vendor", "x"}}, at));
            if (rng.chance(50)) out.push_back(mdns(d, d.name, "_sftp-ssh._tcp", 22, {}, at));
            out.push_back(upnp(d, "urn:schemas-upnp-org:device:MediaServer:1", "Synology", "DS920+",
                               fmt::format("http://{}:5000/", d.ip_text),
                               {"urn:schemas-upnp-org:service:ContentDirectory:1",
                                "urn:schemas-upnp-org:service:ConnectionManager:1"},
                               at));
            break;
        case Profile::Media: {
            // The MAC serves as the deviceid and, without colons, prefixes the _raop._tcp instance
            // name before "@" and the device name.
            const std::string id = d.mac;
            out.push_back(
                mdns(d, d.name, "_airplay._tcp", 7000,
                     {{"deviceid", id}, {"features", "0x5A7FFFF7,0x1E"}, {"model", "TV1"}}, at));
            std::string raop = id;
            std::erase(raop, ':');
            out.push_back(mdns(d, raop + "@" + d.name, "_raop._tcp", 7000, {{"am", "TV1"}}, at));
            if (rng.chance(50)) {
                out.push_back(mdns(d, d.name, "_googlecast._tcp", 8009,
                                   {{"fn", d.name}, {"md", "Chromecast"}}, at));
            }
            out.push_back(ssdp(d, at));
            out.push_back(upnp(d, "urn:schemas-upnp-org:device:MediaRenderer:1", "Sony", "Bravia",
                               std::nullopt,
                               {"urn:schemas-upnp-org:service:AVTransport:1",
                                "urn:schemas-upnp-org:service:RenderingControl:1"},
                               at));
            break;
        }
        case Profile::Iot:
            if (rng.chance(40)) {
                out.push_back(
                    mdns(d, d.name, "_hap._tcp", 8080, {{"c#", "2"}, {"md", "Plug"}}, at));
            }
            if (rng.chance(30)) {
                out.push_back(mdns(d, d.name, "_http._tcp", 80, {{"path", "/setup"}}, at));
            }
            break;
    }
    return out;
}

Observation manual_entry_observation(const SyntheticSpec& spec, int index, Timestamp at) {
    Rng rng = device_rng(spec, index, 4);
    // Drawn from stream 4, with fixed "4" and "8" digits so it has the layout of a version-4 UUID.
    const std::string pin =
        fmt::format("{:08x}-{:04x}-4{:03x}-8{:03x}-{}", rng.next() & 0xFFFFFFFF,
                    rng.next() & 0xFFFF, rng.next() & 0xFFF, rng.next() & 0xFFF, hex12(rng.next()));
    // Negative indexes stand for sites, not devices: -3 gives wiki3.example.org titled "Wiki 3".
    if (index < 0) {
        const std::string site = fmt::format("wiki{}.example.org", -index);
        return report("manual",
                      {attr::Entry{pin, fmt::format("Wiki {}", -index), "application", "https",
                                   site, std::nullopt, std::string("/start")},
                       attr::Extension{"site", site}},
                      at, std::nullopt);
    }
    const Device d = describe(spec, index);
    // The entry points at the device's address on port 8080 + index % 10 (index 13 → 8083), and
    // the host-key extension names the device by its MAC.
    return report("manual",
                  {attr::Entry{pin, d.name + " admin", "administration", "http", d.ip_text,
                               static_cast<std::uint16_t>(8080 + index % 10), std::nullopt},
                   attr::Extension{"host-key", "mac:" + d.mac}},
                  at, std::nullopt);
}

SyntheticWorld build_synthetic_world(const SyntheticSpec& spec) {
    SyntheticWorld out;
    core::World& world = out.world;
    const int n = spec.devices;
    // Reports arrive over the minute before `now`, device after device.
    auto time_of = [&](int i) {
        // Integer maths spreads devices evenly: with n = 4, device 2 reports at now − 30; the n >
        // 0 guard avoids a division by zero.
        return Timestamp::from_seconds(spec.now.seconds - 60 + (n > 0 ? 60LL * i / n : 0));
    };
    for (int i = 0; i < n; ++i) {
        for (auto& o : device_observations(spec, i, time_of(i))) {
            world.apply(core::Observe{std::move(o)});
        }
    }
    // This generator draws once per device below whatever branch is taken, so a skipped forget
    // does not shift later draws; its state then carries on into the usage pass.
    Rng rng(spec.seed ^ 0x5EEDULL);
    const Timestamp late = Timestamp::from_seconds(spec.now.seconds - 1);
    for (int i = 0; i < n; ++i) {
        // Per device: 3% get a manual entry, 2% a goodbye and 2% a forget decision, all dated one
        // second before now; the rest stay as observed.
        const unsigned r = rng.below(100);
        if (r < 3) {
            world.apply(core::Observe{manual_entry_observation(spec, i, late)});
        } else if (r < 5) {
            // The device said goodbye: its neighbour row is sent again with lifetime 0.
            Observation bye = device_observations(spec, i, late).front();
            bye.expires_at = bye.last_seen_at;
            world.apply(core::Observe{std::move(bye)});
        } else if (r < 7) {
            // The MAC is re-derived through describe; a device whose MAC has no owner in
            // key_owners is skipped.
            const auto owner = world.key_owners.find({core::KeyClass::Mac, describe(spec, i).mac});
            if (owner == world.key_owners.end()) continue;
            world.apply(core::Decide{core::Decision{late, core::Forget{owner->second}}});
        }
    }
    // One site per 200 devices plus one, so n = 1000 gives six and n = 0 still gives one.
    for (int s = 1; s <= 1 + n / 200; ++s) {
        world.apply(core::Observe{manual_entry_observation(spec, -s, late)});
    }
    world.apply(core::Tick{spec.now});

    for (const auto& [id, capability] : world.capabilities) {
        // About one capability in four gets usage: a last use up to 2592000 seconds (30 days)
        // before now and a count of 1 to 40.
        if (!rng.chance(25)) continue;
        out.usage[id] = core::Usage{Timestamp::from_seconds(spec.now.seconds - rng.below(2592000)),
                                    1 + rng.below(40)};
    }
    return out;
}

SyntheticCounts count_world(const SyntheticWorld& w) {
    SyntheticCounts c;
    // An absorbed entity counts as absorbed even if also forgotten; only entities neither absorbed
    // nor forgotten count as entities.
    for (const auto& [id, e] : w.world.entities) {
        if (e.absorbed_by) {
            ++c.absorbed;
        } else if (e.forgotten) {
            ++c.forgotten;
        } else {
            ++c.entities;
        }
    }
    c.capabilities = w.world.capabilities.size();
    for (const auto& [id, cap] : w.world.capabilities) c.endpoints += cap.endpoints.size();
    c.observations = w.world.observations.size();
    c.support_edges = w.world.support.size();
    c.ambiguities = w.world.ambiguities.size();
    c.usage = w.usage.size();
    return c;
}

}  // namespace karvo::tools
