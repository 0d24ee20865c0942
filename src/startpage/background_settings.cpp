/*
 * Locates, reads and writes the background settings file under the data directory. Reading repairs
 * every field, so callers always get a consistent value. Saving takes the revision after the one
 * on disk and returns a StartPageChange named "background".
 */
#include "src/startpage/background_settings.hpp"

#include <algorithm>

#include "src/codecs/stored_file_writers.hpp"
#include "src/platform/file_writes.hpp"
#include "src/platform/text_file.hpp"
#include "src/startpage/appearance_store.hpp"
#include "src/startpage/pack_id.hpp"

namespace karvo {

namespace {

bool is_background_kind(std::string_view kind) {
    return kind == "none" || kind == "karvo" || kind == "image";
}

}  // namespace

std::filesystem::path background_settings_path(const AppearanceStore& store) {
    return store.data_dir / "background" / "background.json";
}

std::filesystem::path background_image_path(const AppearanceStore& store) {
    return store.data_dir / "background" / "image";
}

BackgroundSettings load_background(const AppearanceStore& store) {
    const auto text = read_utf8_file(background_settings_path(store));
    if (!text) return {};
    auto read = core::deserialize_background_settings(*text);
    if (!read) return {};
    BackgroundSettings settings = std::move(*read);
    if (!is_background_kind(settings.kind)) settings.kind = "none";
    if (!validate_pack_id(settings.pattern)) settings.pattern = "arcs";
    // Out-of-range strengths are pulled to the nearest bound, e.g. 10 becomes 30 and 500 becomes
    // 200.
    settings.strength =
        std::clamp(settings.strength, kMinBackgroundStrength, kMaxBackgroundStrength);
    if (settings.image && !is_regular_file_at(background_image_path(store))) {
        settings.image.reset();
    }
    // This runs after the missing-file check, so an image file deleted by hand also turns kind
    // "image" into "none".
    if (settings.kind == "image" && !settings.image) settings.kind = "none";
    return settings;
}

std::expected<StartPageChange, std::string> save_background(const AppearanceStore& store,
                                                            BackgroundSettings settings) {
    // The revision comes from the file on disk, not from the settings passed in, so a stale copy
    // from the caller still advances it.
    settings.revision = next_revision(load_background(store).revision);
    auto written = replace_file(background_settings_path(store), background_settings_text(settings),
                                AtomicWrite{});
    if (!written) return std::unexpected(written.error());
    return StartPageChange{"background", settings.revision};
}

}  // namespace karvo
