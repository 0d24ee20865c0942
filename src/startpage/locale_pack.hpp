#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace karvo {

inline constexpr std::size_t kLocalePackLimit = 65'536;

// The bytes of the one locale.json of an uploaded locale pack (a zip archive of at most 64 KiB
// and 8 entries, each entry checked in archive order), or the message that refuses the pack.
// No entry name is ever used as a file path.
std::expected<std::string, std::string> extract_locale_pack(std::string_view archive);

}  // namespace karvo
