/*
 * Keeps the library of skins under the data directory's themes folder, where each skin is a folder
 * named by its id holding theme.json and a patterns folder of drawings. Listing keeps folder names
 * that are valid ids and hold the wanted file, with built-in ids first in their kBuiltinSkinIds
 * order. Loading parses theme.json and insists its id matches the folder. At start,
 * install_builtin_skins seeds the built-in skins only when nothing is listed, then completes each
 * built-in skin that loads.
 */
#include "src/startpage/skin_library.hpp"

#include <algorithm>

#include "core/base/unicode.hpp"
#include "src/platform/file_writes.hpp"
#include "src/platform/text_file.hpp"
#include "src/startpage/appearance_store.hpp"
#include "src/startpage/builtin_skins.hpp"
#include "src/startpage/pack_id.hpp"

namespace karvo {

namespace {

std::filesystem::path themes_folder(const AppearanceStore& store) {
    return store.data_dir / "themes";
}

std::expected<void, std::string> write_builtin_skins(AppearanceStore& store) {
    for (const std::string_view id : kBuiltinSkinIds) {
        auto skin = builtin_skin(id);
        if (!skin) return std::unexpected(skin.error());
        // A seed whose id differs from its slot would be written under one folder and then refused
        // by load_skin for the mismatch, so it fails here instead.
        if (skin->id != id) return std::unexpected("种子 " + std::string(id) + " 的 id 不一致");
        if (auto written = write_skin_file(skin_file_path(store, id), *skin); !written) {
            return written;
        }
    }
    return {};
}

std::expected<void, std::string> complete_builtin_skin(AppearanceStore& store,
                                                       std::string_view id) {
    auto skin = load_skin(store, id);
    // A built-in skin that does not load, for example one that was deleted, is skipped rather than
    // recreated.
    if (!skin) return {};
    if (skin->patterns.empty()) {
        auto builtin = builtin_skin(id);
        if (!builtin) return std::unexpected(builtin.error());
        skin->patterns = std::move(builtin->patterns);
        if (auto written = write_skin_file(skin_file_path(store, id), *skin); !written) {
            return written;
        }
    }
    const std::filesystem::path patterns = themes_folder(store) / id / "patterns";
    for (const std::string_view file : kBuiltinPatternFiles) {
        const std::filesystem::path target = patterns / file;
        // Existing images are kept, so an edited drawing survives restarts; only missing files are
        // written.
        if (is_regular_file_at(target)) continue;
        const auto image = builtin_pattern_image(file);
        if (!image) return std::unexpected("种子图案 " + std::string(file) + " 缺失");
        if (auto written = write_file_atomic(target, *image); !written) return written;
    }
    return {};
}

}  // namespace

std::string_view default_skin_id() {
    return kBuiltinSkinIds.front();
}

std::size_t skin_rank(std::string_view id) {
    const auto it = std::ranges::find(kBuiltinSkinIds, id);
    // An id not among the built-ins gives the list's length, which places every other skin after
    // all built-in ones.
    return static_cast<std::size_t>(it - kBuiltinSkinIds.begin());
}

std::vector<std::string> list_pack_ids(const std::filesystem::path& folder,
                                       std::string_view file_name) {
    std::vector<std::string> ids;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return ids;
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = core::to_valid_utf8(it->path().filename().string());
        if (!validate_pack_id(name)) continue;
        if (!is_regular_file_at(folder / name / file_name)) continue;
        ids.push_back(std::move(name));
    }
    std::ranges::sort(ids, [](const std::string& a, const std::string& b) {
        const auto rank_a = skin_rank(a);
        const auto rank_b = skin_rank(b);
        // Equal ranks mean both ids are not built in, so they fall back to byte order, e.g. "Zed"
        // before "amber" because uppercase bytes are smaller.
        return rank_a != rank_b ? rank_a < rank_b : a < b;
    });
    return ids;
}

std::filesystem::path skin_file_path(const AppearanceStore& store, std::string_view id) {
    return themes_folder(store) / id / "theme.json";
}

std::expected<SkinFile, std::string> load_skin(const AppearanceStore& store, std::string_view id) {
    if (auto valid = validate_pack_id(id); !valid) return std::unexpected(valid.error());
    const auto text = read_utf8_file(skin_file_path(store, id));
    if (!text) return std::unexpected("皮肤不存在");
    auto skin = parse_skin_file(*text);
    if (!skin) return skin;
    if (skin->id != id) return std::unexpected("皮肤 id 与目录不一致");
    return skin;
}

std::expected<void, std::string> install_builtin_skins(AppearanceStore& store) {
    // Seeding happens only into an empty library, so a built-in skin deleted while others remain
    // is not brought back on the next start.
    if (list_pack_ids(themes_folder(store), "theme.json").empty()) {
        if (auto written = write_builtin_skins(store); !written) return written;
    }
    for (const std::string_view id : kBuiltinSkinIds) {
        if (auto completed = complete_builtin_skin(store, id); !completed) return completed;
    }
    return {};
}

}  // namespace karvo
