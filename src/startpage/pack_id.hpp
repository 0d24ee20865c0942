#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace karvo {

// The one message of a refused pack id.
inline constexpr std::string_view kPackIdMessage = "id 只允许小写字母、数字和连字符";

// Ids of skins, patterns and locales: 1 to 64 bytes of "a"-"z", "0"-"9" and "-", not starting
// with "-". They name folders and files, so nothing else may pass.
std::expected<void, std::string> validate_pack_id(std::string_view id);

}  // namespace karvo
