#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvo::core {

// The catalog's normal form of a DNS-SD service type ("HTTP._TCP." -> "_http._tcp",
// "ssh" -> "_ssh._tcp"); nothing for texts that are not a plain service type (UPnP types,
// subtypes, names over 64 bytes, names with other characters).
std::optional<std::string> normalize_catalog_type(std::string_view text);

// The service type without its leading "_" and trailing "._tcp"/"._udp" parts, unchecked:
// the default launch scheme of a type ("_foo._tcp" -> "foo").
std::string bare_service_name(std::string_view service_type);

// The fallback type of a scheme: "_{scheme}._tcp" with the scheme trimmed and lower-cased.
std::string scheme_service_type(std::string_view scheme);

// "upnp" for UPnP service types (beginning with "urn:" or naming upnp), else "dns-sd".
std::string_view provider_family_of(std::string_view service_type);

// The probe kind of a type the catalog learns on its own: "none" for UDP types, else by
// the endpoint's scheme.
std::string_view probe_kind_for(std::string_view service_type, std::string_view scheme);

// Trimmed of Unicode white space, then ASCII-lower-cased: how a client's text is first looked up.
std::string lookup_form(std::string_view text);

}  // namespace karvo::core
