#pragma once

#include <array>
#include <string_view>

namespace karvo {

// Every text key of the interface, in the order a missing one is reported.
extern const std::array<std::string_view, 418> LOCALE_KEYS;

// Keys older locales may carry; they are dropped on reading.
extern const std::array<std::string_view, 17> RETIRED_LOCALE_KEYS;

// The capability kinds a locale may give search words for.
inline constexpr std::array<std::string_view, 8> kLocaleQueryKinds = {
    "administration", "file-access",    "remote-shell", "remote-desktop",
    "media-access",   "media-playback", "application",  "unknown"};

bool is_locale_key(std::string_view key);
bool is_retired_locale_key(std::string_view key);
bool is_locale_query_kind(std::string_view kind);

}  // namespace karvo
