#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace karvo::core {

// Every closed enumeration: the code is the enumerator's value and also its order.

enum class KeyClass : std::uint8_t { Pin, Agent, Machine, Mac, Udn, Hostname, Address, Site };
enum class AddressScope : std::uint8_t { Lan, Unknown, Vpn, LinkLocal, Docker };
enum class HostnameSource : std::uint8_t { Mdns, Dns, Reported };
enum class Presence : std::uint8_t { Current, Stale, Absent };
enum class CapabilityKind : std::uint8_t {
    Administration,
    FileAccess,
    RemoteShell,
    RemoteDesktop,
    MediaAccess,
    MediaPlayback,
    Printing,
    Camera,
    Application,
    Unknown,
};
enum class EntityKind : std::uint8_t { Device, Site };
enum class ObservationStatus : std::uint8_t { Active, Expired, Retracted };

inline constexpr int kKeyClassCount = 8;
inline constexpr int kCapabilityKindCount = 10;

// Stored texts: the database columns and the JSON API.
std::string_view stored_text(KeyClass v);
std::string_view stored_text(AddressScope v);
std::string_view stored_text(Presence v);
std::string_view stored_text(CapabilityKind v);
std::string_view stored_text(EntityKind v);
std::string_view stored_text(ObservationStatus v);

// Capitalised names: the observation payload's JSON and the debug form.
std::string_view display_name(KeyClass v);     // "Pin", "Hostname", ...
std::string_view json_name(AddressScope v);    // "Lan", "LinkLocal", ...
std::string_view json_name(HostnameSource v);  // "Mdns", "Dns", "Reported"
std::string_view display_name(Presence v);     // "Current", "Stale", "Absent"

// Exact, case-sensitive parsers of the stored texts. The errors are the full messages:
// "key class {}", "scope {}", "presence {}".
std::expected<KeyClass, std::string> parse_key_class(std::string_view text);
std::expected<AddressScope, std::string> parse_address_scope(std::string_view text);
std::expected<Presence, std::string> parse_presence(std::string_view text);

// No kind (not an error) for any text that is not one of the ten kind texts.
std::optional<CapabilityKind> parse_capability_kind(std::string_view text);
std::optional<EntityKind> parse_entity_kind(std::string_view text);

// Reverse lookups of the payload JSON names.
std::optional<AddressScope> address_scope_from_json_name(std::string_view text);
std::optional<HostnameSource> hostname_source_from_json_name(std::string_view text);

}  // namespace karvo::core
