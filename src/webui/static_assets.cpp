/*
 * Serves embedded front-end files. The app script and the style sheet are each built once by
 * joining the matching files of one folder. Favicon requests are looked up in a fixed table that
 * maps each request path to an embedded file and a content type. Interface icons are served only
 * for names in two fixed lists. The path list used for route binding is derived from the favicon
 * table at compile time, so binding and lookup share one source.
 */
#include "src/webui/static_assets.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/base/web_files.hpp"

namespace karvo {

namespace {

// Files of one folder whose names end with `extension`; the embedded table is sorted by
// path, so they come in name order.
std::string join_folder(std::string_view folder, std::string_view extension) {
    std::string joined;
    for (const auto& file : core::embedded_web_files()) {
        const std::string_view path = file.path;
        // The size test drops the folder's own entry; "app/10-main.js" passes for "app/" and
        // ".js".
        if (path.size() <= folder.size() || !path.starts_with(folder) || !path.ends_with(extension))
            continue;
        // Files in subfolders are left out: "app/lib/x.js" has a '/' after "app/".
        if (path.substr(folder.size()).find('/') != std::string_view::npos) continue;
        // No separator is put between files, so the end of one file runs straight into the start
        // of the next.
        joined += file.bytes;
    }
    return joined;
}

struct FaviconRow {
    std::string_view path;
    std::string_view content_type;
    std::string_view file;  // below web/
};

constexpr std::string_view kPng = "image/png";

// Both apple-touch-icon paths map to the same file. The array size must equal the row count; any
// missing rows would be value-initialised, with empty paths.
constexpr std::array<FaviconRow, 13> kFavicons = {{
    {"/favicon.ico", "image/x-icon", "images/favicon.ico"},
    {"/favicon-16x16.png", kPng, "images/favicon-16x16.png"},
    {"/favicon-32x32.png", kPng, "images/favicon-32x32.png"},
    {"/favicon-16x16-dark.png", kPng, "images/favicon-16x16-dark.png"},
    {"/favicon-32x32-dark.png", kPng, "images/favicon-32x32-dark.png"},
    {"/apple-touch-icon.png", kPng, "images/apple-touch-icon.png"},
    {"/apple-touch-icon-precomposed.png", kPng, "images/apple-touch-icon.png"},
    {"/apple-touch-icon-167x167.png", kPng, "images/apple-touch-icon-167x167.png"},
    {"/apple-touch-icon-152x152.png", kPng, "images/apple-touch-icon-152x152.png"},
    {"/apple-touch-icon-120x120.png", kPng, "images/apple-touch-icon-120x120.png"},
    {"/icon-192.png", kPng, "images/icon-192.png"},
    {"/icon-512.png", kPng, "images/icon-512.png"},
    {"/site.webmanifest", "application/manifest+json", "site.webmanifest"},
}};

// An immediately invoked constexpr lambda copies the paths into static storage, so favicon_paths
// can return a span over them.
constexpr auto kFaviconPaths = [] {
    std::array<std::string_view, kFavicons.size()> paths{};
    for (std::size_t i = 0; i < kFavicons.size(); ++i) paths[i] = kFavicons[i].path;
    return paths;
}();

constexpr std::array<std::string_view, 10> kCapabilityIcons = {
    "administration", "file-access", "remote-shell", "remote-desktop", "media-access",
    "media-playback", "printing",    "camera",       "application",    "unknown"};
constexpr std::array<std::string_view, 3> kStatusIcons = {"reachable", "unreachable", "stale"};

}  // namespace

std::string_view app_script() {
    // Joined once, on the first call, with thread-safe static initialisation; the returned view
    // stays valid for the rest of the process.
    static const std::string script = join_folder("app/", ".js");
    return script;
}

std::string_view app_style_sheet() {
    static const std::string sheet = join_folder("css/", ".css");
    return sheet;
}

std::optional<FaviconAsset> favicon_asset(std::string_view path) {
    for (const auto& row : kFavicons) {
        if (row.path != path) continue;
        const auto bytes = core::embedded_web_file(row.file);
        // A listed path whose file is not embedded answers nothing, the same as an unknown path.
        if (!bytes) return std::nullopt;
        return FaviconAsset{row.content_type, *bytes};
    }
    return std::nullopt;
}

std::span<const std::string_view> favicon_paths() {
    return kFaviconPaths;
}

std::optional<std::string_view> ui_icon(std::string_view folder, std::string_view file) {
    // At most one ".svg" is removed: "camera.svg" and "camera" both give "camera", while
    // "camera.svg.svg" gives "camera.svg", which is not listed.
    const std::string_view stem = file.ends_with(".svg") ? file.substr(0, file.size() - 4) : file;
    const auto known = [stem](const auto& names) {
        return std::find(names.begin(), names.end(), stem) != names.end();
    };
    // The folder must be exactly "capability" or "status" and the stem must be in that folder's
    // list, so the path built below always names a listed icon under icons/.
    if (!(folder == "capability" ? known(kCapabilityIcons)
                                 : folder == "status" && known(kStatusIcons)))
        return std::nullopt;
    std::string path = "icons/";
    path.append(folder).append("/").append(stem).append(".svg");
    // Still nothing if a listed icon is not embedded.
    return core::embedded_web_file(path);
}

}  // namespace karvo
