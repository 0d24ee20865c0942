#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace karvo {

// The application script and the style sheet: the embedded web/app/NN-*.js and web/css/NN-*.css
// files joined byte for byte in name order, built once.
std::string_view app_script();
std::string_view app_style_sheet();

// One answer of the favicon family: its content type and bytes.
struct FaviconAsset {
    std::string_view content_type;
    std::string_view bytes;
};

inline constexpr std::string_view kFaviconCacheControl = "public, max-age=86400";

// The favicon, touch icon or manifest served at exactly `path`, or nothing.
std::optional<FaviconAsset> favicon_asset(std::string_view path);

// The paths of the favicon family, in table order.
std::span<const std::string_view> favicon_paths();

// The interface icon of `folder` ("capability" or "status") named by `file`, whose ".svg"
// ending is optional; nothing for any other folder or name.
std::optional<std::string_view> ui_icon(std::string_view folder, std::string_view file);

}  // namespace karvo
