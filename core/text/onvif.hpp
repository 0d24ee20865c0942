#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace karvo::core {

// The value of the first ONVIF scope "onvif://www.onvif.org/{field}/{value}" (exact case) whose
// value, percent-decoded, made valid UTF-8, with '_' read as a blank and trimmed, is 1 to 128
// bytes long.
std::optional<std::string> onvif_scope_value(std::span<const std::string> scopes,
                                             std::string_view field);

// A NetworkVideoTransmitter among the WS-Discovery types (exact case), or a camera type scope
// (any case).
bool is_onvif_camera(std::span<const std::string> types, std::span<const std::string> scopes);

}  // namespace karvo::core
