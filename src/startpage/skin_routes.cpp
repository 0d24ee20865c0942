/*
 * Serves the HTTP routes that add, change and remove skins; each handler hands its SkinOutcome and
 * the start page's notice sender to finish_start_page_change. POST runs off the I/O threads: a zip
 * body is staged without the lock and installed under it, and any other body is a JSON copy
 * request. PUT and DELETE take the appearance store's lock in the handler itself and answer at
 * once.
 */
#include "src/startpage/skin_routes.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/unicode.hpp"
#include "src/http/handler.hpp"
#include "src/http/json_reply.hpp"
#include "src/platform/file_writes.hpp"
#include "src/platform/text_file.hpp"
#include "src/startpage/appearance_mode.hpp"
#include "src/startpage/appearance_record.hpp"
#include "src/startpage/appearance_store.hpp"
#include "src/startpage/blocking_route.hpp"
#include "src/startpage/pack_id.hpp"
#include "src/startpage/sample_archive.hpp"
#include "src/startpage/skin_install.hpp"
#include "src/startpage/skin_library.hpp"
#include "src/startpage/skin_staging.hpp"
#include "src/startpage/start_page_notices.hpp"

namespace karvo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSkinsPath = "/api/projections/start-page/skins";

fs::path skin_folder(const AppearanceStore& store, std::string_view id) {
    return skin_file_path(store, id).parent_path();
}

std::vector<std::string> installed_skins(const AppearanceStore& store) {
    return list_pack_ids(store.data_dir / "themes", "theme.json");
}

// The ".svg" files (light and dark) of a skin's patterns folder, in listing order.
std::vector<fs::path> drawing_files(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A missing or unreadable patterns folder yields no drawings, so a skin without drawings still
    // copies.
    if (error) return files;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::string name = it->path().filename().string();
        // The ".svg" suffix also matches ".dark.svg", so both variants are copied; names that are
        // not valid UTF-8 are left out.
        if (core::is_valid_utf8(name) && name.ends_with(".svg")) files.push_back(it->path());
    }
    return files;
}

// The pack is read, checked and staged before the lock is taken; under the lock only the
// final moves and theme.json are written. A copy reads its source skin under the lock.
SkinOutcome import_or_copy(Locked<AppearanceStore>& store, std::string_view body) {
    // Zip archives begin with the bytes "PK", so that prefix selects the pack path; anything else
    // is taken as JSON.
    if (body.size() >= 2 && body.starts_with("PK")) {
        auto staged = StagedSkin::stage(store.value, body);
        if (!staged) return std::unexpected(std::move(staged.error()));
        std::scoped_lock lock(store.lock);
        return staged->install(store.value);
    }
    // Parsed without throwing: a malformed body comes back as a discarded value instead of an
    // exception.
    const JsonValue request = JsonValue::parse(body, nullptr, false);
    if (request.is_discarded()) return std::unexpected("无效的皮肤请求");
    // A missing key, a non-string value or a non-object body all give an empty string, which is
    // passed on to copy_skin like any other text.
    const auto text_of = [&](const char* key) {
        if (!request.is_object()) return std::string();
        const auto found = request.find(key);
        return found != request.end() && found->is_string() ? found->get<std::string>()
                                                            : std::string();
    };
    std::scoped_lock lock(store.lock);
    return copy_skin(store.value, text_of("from"), text_of("id"));
}

}  // namespace

SkinOutcome copy_skin(AppearanceStore& store, std::string_view from, std::string_view id) {
    if (auto valid = validate_pack_id(id); !valid) return std::unexpected(std::move(valid.error()));
    auto skin = load_skin(store, from);
    if (!skin) return std::unexpected(std::move(skin.error()));
    skin->id = std::string(id);
    // E.g. a source named "Dusk" gives a copy named "Dusk copy".
    skin->name += " copy";
    if (auto free = check_new_skin_id(store, id); !free) {
        return std::unexpected(std::move(free.error()));
    }
    // From here an early return destroys the SkinInstall unfinished, which removes what it wrote.
    SkinInstall install(store, skin->id);
    for (const auto& path : drawing_files(skin_folder(store, from) / "patterns")) {
        auto bytes = read_file_bytes(path);
        if (!bytes)
            return std::unexpected(io_error_text(std::error_code(errno, std::system_category())));
        if (auto written = install.write_drawing(path.filename().string(), *bytes); !written) {
            return std::unexpected(std::move(written.error()));
        }
    }
    return install.finish(*skin);
}

SkinOutcome update_skin(AppearanceStore& store, std::string_view id, std::string_view body) {
    auto skin = parse_skin_file(body);
    if (!skin) return std::unexpected(std::move(skin.error()));
    if (skin->id != id) return std::unexpected("id 与路径不一致");
    const auto ids = installed_skins(store);
    // Only listed ids count, so a PUT can change a skin but never create one.
    if (std::ranges::find(ids, id) == ids.end()) return std::unexpected("皮肤不存在");
    if (skin->patterns.empty()) {
        // A body without patterns keeps the stored ones, so a client need not resend the pattern
        // list.
        if (auto stored = load_skin(store, id)) skin->patterns = std::move(stored->patterns);
    }
    if (auto written = write_skin_file(skin_file_path(store, id), *skin); !written) {
        return std::unexpected(std::move(written.error()));
    }
    // Every open page reloads its look, whether or not this skin is the active one; a failed
    // raise still answers the revision it meant to store.
    auto raised = raise_appearance_revision(store);
    if (raised) return raised;
    return StartPageChange{"appearance", next_revision(load_appearance_row(store).revision)};
}

SkinOutcome delete_skin(AppearanceStore& store, std::string_view id) {
    if (auto valid = validate_pack_id(id); !valid) return std::unexpected(std::move(valid.error()));
    const auto ids = installed_skins(store);
    if (std::ranges::find(ids, id) == ids.end()) return std::unexpected("皮肤不存在");
    // The last installed skin cannot be deleted, so there is always another skin to fall back to.
    if (ids.size() == 1) return std::unexpected("至少留一套皮肤");
    std::error_code error;
    fs::remove_all(skin_folder(store, id), error);
    if (error) return std::unexpected(io_error_text(error));
    const AppearanceRecord row = load_appearance_row(store);
    // Deleting an inactive skin stores nothing new and answers the current revision.
    if (row.skin_id != id) return StartPageChange{"appearance", row.revision};
    // ids was listed before the removal; the fallback is the first other id in rank order, so a
    // built-in skin is preferred while any remains.
    const auto other = std::ranges::find_if(ids, [&](const auto& each) { return each != id; });
    const std::string fallback = other != ids.end() ? *other : std::string(default_skin_id());
    // Only the skin id changes; the current mode is written back as it was.
    return write_appearance_row(store, fallback, appearance_mode_text(row.mode));
}

void add_skin_routes(HandlerMap& handlers, const AppState& state) {
    const std::string skins_path(kSkinsPath);
    const std::string one_path = skins_path + "/{id}";
    handlers[{"POST", skins_path}] = {
        [state](Request& request) {
            // Import parses, checks and writes files, so it runs off the I/O threads with its own
            // copies of the store handle, notice sender and body.
            return answer_off_io_threads(
                state, [store = state.appearance_store, notices = state.start_page_tx,
                        body = request.body] {
                    return finish_start_page_change(import_or_copy(*store, body), notices);
                });
        },
        true, std::nullopt};
    handlers[{"PUT", one_path}] = {
        [state](Request& request) {
            // The lock is held for the whole update, including the notice step.
            std::scoped_lock lock(state.appearance_store->lock);
            return answer_now(finish_start_page_change(
                update_skin(state.appearance_store->value, request.param("id").value_or(""),
                            request.body),
                state.start_page_tx));
        },
        true, std::nullopt};
    handlers[{"DELETE", one_path}] = {
        [state](Request& request) {
            std::scoped_lock lock(state.appearance_store->lock);
            return answer_now(finish_start_page_change(
                delete_skin(state.appearance_store->value, request.param("id").value_or("")),
                state.start_page_tx));
        },
        false, std::nullopt};
    handlers[{"GET", "/api/projections/start-page/sample.zip"}] = {
        [](Request&) { return answer_now(sample_archive_reply()); }, false, std::nullopt};
}

}  // namespace karvo
