#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace karvo {

// Device keys have the form "{kind}:{value}" with kind mac, udn, site, host, ip or entity;
// capability-name keys are a device key, "|", and "{scheme}:{port}" or "{scheme}". These
// checks turn what a user typed into the one form the tables are keyed by.

// The normal form of a device key, or nothing when the text is no valid key.
std::optional<std::string> normalize_name_key(std::string_view text);

// The normal form of a capability-name key, or nothing. The device part ends at the last "|".
std::optional<std::string> normalize_capability_name_key(std::string_view text);

// A user-given name: the trimmed name, nothing when the name is to be removed (no text, or
// only white space), or the message why it is refused.
std::expected<std::optional<std::string>, std::string> validate_name(
    const std::optional<std::string>& name);

inline constexpr std::array<std::string_view, 6> kDeviceGroups{
    "storage", "development", "network", "home", "application", "external"};

// A requested group: the group id, nothing when the group is to be removed (no text, or only
// white space), or the message why it is refused: the trimmed text must be one of the ids,
// letter case included.
std::expected<std::optional<std::string>, std::string> validate_group(
    const std::optional<std::string>& group);

}  // namespace karvo
