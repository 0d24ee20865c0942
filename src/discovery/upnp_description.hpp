#pragma once

// The small reader of UPnP device descriptions used by discovery: a handful of element names,
// no namespaces, no entities beyond the five predefined ones, no document types.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace karvo {

struct UpnpServiceEntry {
    std::string service_type;
    std::optional<std::string> service_id;
    std::optional<std::string> control_url;
    std::optional<std::string> event_sub_url;
    std::optional<std::string> scpd_url;
    friend bool operator==(const UpnpServiceEntry&, const UpnpServiceEntry&) = default;
};

struct UpnpDescription {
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
    std::vector<UpnpServiceEntry> services;
    friend bool operator==(const UpnpDescription&, const UpnpDescription&) = default;
};

// The description, or one of the reader's refusal texts.
std::expected<UpnpDescription, std::string> parse_upnp_description(std::string_view body);

// The part after the last ":", trimmed and ASCII-lower-cased.
std::string upnp_local_name(std::string_view name);

// A relative presentation URL made absolute against the LOCATION's origin.
std::string resolve_presentation_url(std::string_view url, std::string_view location);

}  // namespace karvo
