#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/base/boxed.hpp"
#include "core/base/enums.hpp"
#include "core/base/ip_addr.hpp"

namespace karvo::core {

// The thirteen kinds of observed fact. Texts are kept as the producers found them;
// normalisation happens later, in fact derivation and fingerprints.
namespace attr {

struct Mac {
    std::string addr;
    friend bool operator==(const Mac&, const Mac&) = default;
};

struct Hostname {
    std::string name;
    HostnameSource scope = HostnameSource::Mdns;
    friend bool operator==(const Hostname&, const Hostname&) = default;
};

struct Address {
    IpAddr ip;
    AddressScope scope = AddressScope::Lan;
    friend bool operator==(const Address&, const Address&) = default;
};

struct DnsSd {
    std::string instance;
    std::string service_type;
    std::string host;
    std::uint16_t port = 0;
    std::map<std::string, std::string> txt;  // byte order of keys
    friend bool operator==(const DnsSd&, const DnsSd&) = default;
};

struct WsDiscovery {
    std::string endpoint;
    std::vector<std::string> types;
    std::vector<std::string> scopes;
    std::vector<std::string> xaddrs;
    std::optional<std::uint64_t> metadata_version;
    std::optional<std::uint64_t> app_instance;
    std::optional<IpAddr> received_on;
    friend bool operator==(const WsDiscovery&, const WsDiscovery&) = default;
};

struct Ssdp {
    std::string usn;
    std::optional<std::string> udn;
    std::string notification_type;
    std::string location;
    friend bool operator==(const Ssdp&, const Ssdp&) = default;
};

struct UpnpDevice {
    std::string udn;
    std::optional<std::string> device_type;
    std::optional<std::string> friendly_name;
    std::optional<std::string> manufacturer;
    std::optional<std::string> model_name;
    std::optional<std::string> model_number;
    std::optional<std::string> model_description;
    std::optional<std::string> manufacturer_url;
    std::optional<std::string> serial_number;
    std::optional<std::string> presentation_url;
    friend bool operator==(const UpnpDevice&, const UpnpDevice&) = default;
};

struct UpnpService {
    std::string service_type;
    std::optional<std::string> service_id;
    std::optional<std::string> control_url;
    std::optional<std::string> event_sub_url;
    std::optional<std::string> scpd_url;
    friend bool operator==(const UpnpService&, const UpnpService&) = default;
};

struct UserLabel {
    std::string label;
    friend bool operator==(const UserLabel&, const UserLabel&) = default;
};

struct UserAlias {
    std::string alias;
    friend bool operator==(const UserAlias&, const UserAlias&) = default;
};

struct UserPin {
    friend bool operator==(const UserPin&, const UserPin&) = default;
};

struct Entry {
    std::string pin;
    std::string name;
    std::string kind;
    std::string scheme;
    std::string host;
    std::optional<std::uint16_t> port;
    std::optional<std::string> path;
    friend bool operator==(const Entry&, const Entry&) = default;
};

struct Extension {
    std::string key;
    std::string value;
    friend bool operator==(const Extension&, const Extension&) = default;
};

}  // namespace attr

// The variant's index is its code; the alternatives are in code order. The large kinds are
// boxed so that the many small ones (addresses, names) do not each take the room of the largest.
// Reach a kind through the helpers below, which see through the boxes.
using Attribute = std::variant<attr::Mac, attr::Hostname, attr::Address, Boxed<attr::DnsSd>,
                               Boxed<attr::WsDiscovery>, Boxed<attr::Ssdp>, Boxed<attr::UpnpDevice>,
                               Boxed<attr::UpnpService>, attr::UserLabel, attr::UserAlias,
                               attr::UserPin, Boxed<attr::Entry>, attr::Extension>;

namespace detail {

template <class T, class V>
struct HasAlternative;
template <class T, class... Ts>
struct HasAlternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {
};

}  // namespace detail

// The variant alternative that holds kind `T`: its box, or the kind itself.
template <class T>
using AttributeSlot =
    std::conditional_t<detail::HasAlternative<Boxed<T>, Attribute>::value, Boxed<T>, T>;

template <class T>
bool holds_attribute(const Attribute& a) {
    return std::holds_alternative<AttributeSlot<T>>(a);
}

// The kind `T` the attribute holds, or null when it holds another.
template <class T>
const T* attribute_if(const Attribute& a) {
    const auto* slot = std::get_if<AttributeSlot<T>>(&a);
    return slot == nullptr ? nullptr : &unboxed(*slot);
}
template <class T>
T* attribute_if(Attribute& a) {
    auto* slot = std::get_if<AttributeSlot<T>>(&a);
    return slot == nullptr ? nullptr : &unboxed(*slot);
}

// The kind `T` the attribute holds; throws std::bad_variant_access when it holds another.
template <class T>
const T& attribute_get(const Attribute& a) {
    return unboxed(std::get<AttributeSlot<T>>(a));
}
template <class T>
T& attribute_get(Attribute& a) {
    return unboxed(std::get<AttributeSlot<T>>(a));
}

// std::visit that hands the visitor the kind itself (`const attr::DnsSd&`), never its box.
template <class Visitor>
decltype(auto) visit_attribute(Visitor&& visitor, const Attribute& a) {
    return std::visit(
        [&](const auto& slot) -> decltype(auto) {
            return std::forward<Visitor>(visitor)(unboxed(slot));
        },
        a);
}

inline constexpr std::size_t kAttributeVariantCount = std::variant_size_v<Attribute>;

// "Mac", "Hostname", ... in code order: the variant names of the payload's JSON.
extern const std::string_view kAttributeNames[kAttributeVariantCount];

std::string_view attribute_name(const Attribute& a);

}  // namespace karvo::core
