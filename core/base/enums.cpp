/*
 * Maps each closed enumeration to its stored text and its capitalised name by indexing fixed
 * string tables with the enumerator's code. Texts are parsed back by a linear search of the same
 * tables. Each table lists its texts in enumerator order, so index i holds the text of the value
 * whose code is i, and a match converts that index straight back into the enumerator. The key
 * class, scope and presence parsers return an error message for an unknown text, while the other
 * lookups return no value.
 */
#include "core/base/enums.hpp"

#include <array>

namespace karvo::core {
namespace {

// Eight entries, one per KeyClass enumerator, matching kKeyClassCount.
constexpr std::array<std::string_view, 8> kKeyClassText = {"pin", "agent",    "machine", "mac",
                                                           "udn", "hostname", "address", "site"};
constexpr std::array<std::string_view, 8> kKeyClassName = {"Pin", "Agent",    "Machine", "Mac",
                                                           "Udn", "Hostname", "Address", "Site"};
constexpr std::array<std::string_view, 5> kScopeText = {"lan", "unknown", "vpn", "link-local",
                                                        "docker"};
constexpr std::array<std::string_view, 5> kScopeName = {"Lan", "Unknown", "Vpn", "LinkLocal",
                                                        "Docker"};
// HostnameSource has only this capitalised table and no stored text.
constexpr std::array<std::string_view, 3> kHostnameSourceName = {"Mdns", "Dns", "Reported"};
constexpr std::array<std::string_view, 3> kPresenceText = {"current", "stale", "absent"};
constexpr std::array<std::string_view, 3> kPresenceName = {"Current", "Stale", "Absent"};
// Ten entries, matching kCapabilityKindCount; for example, "remote-shell" sits at index 2, which
// is RemoteShell.
constexpr std::array<std::string_view, 10> kKindText = {
    "administration", "file-access", "remote-shell", "remote-desktop", "media-access",
    "media-playback", "printing",    "camera",       "application",    "unknown"};
constexpr std::array<std::string_view, 2> kEntityKindText = {"device", "site"};
// ObservationStatus is only written; this file has no parser for it.
constexpr std::array<std::string_view, 3> kStatusText = {"active", "expired", "retracted"};

// Returns the enumerator for the first exact, case-sensitive match; for example, "vpn" is found at
// index 2 and gives AddressScope::Vpn, while "VPN" gives no value.
template <class E, std::size_t N>
std::optional<E> find(const std::array<std::string_view, N>& table, std::string_view text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (table[i] == text) return static_cast<E>(i);
    }
    return std::nullopt;
}

// Indexes the table by the enumerator's underlying code.
template <std::size_t N, class E>
std::string_view at(const std::array<std::string_view, N>& table, E v) {
    return table[static_cast<std::size_t>(v)];
}

}  // namespace

std::string_view stored_text(KeyClass v) {
    return at(kKeyClassText, v);
}
std::string_view stored_text(AddressScope v) {
    return at(kScopeText, v);
}
std::string_view stored_text(Presence v) {
    return at(kPresenceText, v);
}
std::string_view stored_text(CapabilityKind v) {
    return at(kKindText, v);
}
std::string_view stored_text(EntityKind v) {
    return at(kEntityKindText, v);
}
std::string_view stored_text(ObservationStatus v) {
    return at(kStatusText, v);
}

std::string_view display_name(KeyClass v) {
    return at(kKeyClassName, v);
}
std::string_view json_name(AddressScope v) {
    return at(kScopeName, v);
}
std::string_view json_name(HostnameSource v) {
    return at(kHostnameSourceName, v);
}
std::string_view display_name(Presence v) {
    return at(kPresenceName, v);
}

std::expected<KeyClass, std::string> parse_key_class(std::string_view text) {
    if (auto v = find<KeyClass>(kKeyClassText, text)) return *v;
    // The message is the label followed by the rejected text, for example "key class foo".
    return std::unexpected("key class " + std::string(text));
}

std::expected<AddressScope, std::string> parse_address_scope(std::string_view text) {
    if (auto v = find<AddressScope>(kScopeText, text)) return *v;
    return std::unexpected("scope " + std::string(text));
}

std::expected<Presence, std::string> parse_presence(std::string_view text) {
    if (auto v = find<Presence>(kPresenceText, text)) return *v;
    return std::unexpected("presence " + std::string(text));
}

// An unknown text gives no value rather than an error.
std::optional<CapabilityKind> parse_capability_kind(std::string_view text) {
    return find<CapabilityKind>(kKindText, text);
}

std::optional<EntityKind> parse_entity_kind(std::string_view text) {
    return find<EntityKind>(kEntityKindText, text);
}

// Matches the capitalised names, so "LinkLocal" gives AddressScope::LinkLocal and "link-local"
// gives no value.
std::optional<AddressScope> address_scope_from_json_name(std::string_view text) {
    return find<AddressScope>(kScopeName, text);
}

std::optional<HostnameSource> hostname_source_from_json_name(std::string_view text) {
    return find<HostnameSource>(kHostnameSourceName, text);
}

}  // namespace karvo::core
