/*
 * Wires the start-page locale endpoints to the locale library and the appearance store. Each
 * change runs under the store's lock, and its StartPageChange or error goes through
 * finish_start_page_change while the lock is still held. Uploads differ: stage_locale extracts,
 * parses and writes to a staging folder on a worker without the lock, then install_locale repeats
 * the existence check and renames under it. Deleting the chosen locale moves the choice to en when
 * en remains, else to another installed pack.
 */
#include "src/startpage/locale_routes.hpp"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/http/body_decoding.hpp"
#include "src/http/handler.hpp"
#include "src/http/json_reply.hpp"
#include "src/http/request_fields.hpp"
#include "src/platform/file_writes.hpp"
#include "src/startpage/appearance_record.hpp"
#include "src/startpage/appearance_store.hpp"
#include "src/startpage/blocking_route.hpp"
#include "src/startpage/locale_file.hpp"
#include "src/startpage/locale_library.hpp"
#include "src/startpage/locale_pack.hpp"
#include "src/startpage/look_bodies.hpp"
#include "src/startpage/pack_id.hpp"
#include "src/startpage/skin_library.hpp"
#include "src/startpage/staging_folder.hpp"
#include "src/startpage/start_page_notices.hpp"

namespace karvo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLocalePath = "/api/projections/start-page/locale";
constexpr std::string_view kLocalesPath = "/api/projections/start-page/locales";

fs::path locale_packs_folder(const AppearanceStore& store) {
    return store.data_dir / "locales";
}

std::vector<std::string> installed_locales(const AppearanceStore& store) {
    return list_pack_ids(locale_packs_folder(store), "locale.json");
}

// The choice's revision as it stands: POST, PUT and most removals announce it unchanged.
StartPageChange current_locale_change(AppearanceStore& store) {
    const auto row = read_locale_row(store);
    // Revision 0 stands for no choice saved yet.
    return StartPageChange{"locale", row ? row->revision : 0};
}

// ids is the list read before removal, so en still appears in it when en is the pack being
// deleted; the deleted != "en" test covers that case.
bool find_en_locale(const std::vector<std::string>& ids, std::string_view deleted) {
    return deleted != "en" && std::ranges::find(ids, "en") != ids.end();
}

// Runs `change` under the store's lock and announces its outcome before releasing it, so that
// notices go out in the order the changes were made.
template <class F>
Response locked_change(const AppState& state, F&& change) {
    std::scoped_lock lock(state.appearance_store->lock);
    return finish_start_page_change(change(state.appearance_store->value), state.start_page_tx);
}

Response put_locale(const AppState& state, const Request& request) {
    // A body that fails to decode returns its error response without the lock ever being taken.
    auto body = decode_json_body<LocaleChoice>(request, read_locale_choice);
    if (!body) return std::move(body.error());
    return locked_change(
        state, [&](AppearanceStore& store) { return write_locale_choice(store, body->locale_id); });
}

}  // namespace

std::expected<StagedLocale, std::string> stage_locale(const AppearanceStore& store,
                                                      std::string_view archive) {
    auto bytes = extract_locale_pack(archive);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto locale = parse_locale_file(*bytes);
    if (!locale) return std::unexpected(std::move(locale.error()));
    if (auto valid = validate_pack_id(locale->id); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    // Checked before anything is written, and again under the lock when installing.
    if (is_regular_file_at(locale_packs_folder(store) / locale->id / "locale.json")) {
        return std::unexpected("已存在");
    }
    // Created under the locales folder itself, so install_locale's rename moves the file within
    // that folder.
    auto folder = StagingFolder::make(locale_packs_folder(store));
    if (!folder) return std::unexpected(std::move(folder.error()));
    if (auto written = write_locale_file(folder->path() / "locale.json", *locale); !written) {
        return std::unexpected(std::move(written.error()));
    }
    // The StagingFolder is moved into the result and lives on until install_locale has renamed the
    // file out of it.
    return StagedLocale{std::move(locale->id), std::move(*folder)};
}

LocaleOutcome install_locale(AppearanceStore& store, const StagedLocale& staged) {
    const fs::path folder = locale_packs_folder(store) / staged.id;
    const fs::path target = folder / "locale.json";
    // Repeated under the lock: another upload with the same id may have installed it since
    // stage_locale checked.
    if (is_regular_file_at(target)) return std::unexpected("已存在");
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(io_error_text(ec));
    // Moves only locale.json; the staging folder itself stays with the StagedLocale.
    fs::rename(staged.folder.path() / "locale.json", target, ec);
    if (ec) return std::unexpected(io_error_text(ec));
    // Installing does not change the choice, so the current revision is announced.
    return current_locale_change(store);
}

LocaleOutcome update_locale(AppearanceStore& store, std::string_view id, std::string_view body) {
    auto locale = parse_locale_file(body);
    if (!locale) return std::unexpected(std::move(locale.error()));
    // The body's own id must equal the path id, so a body cannot write into another pack's folder.
    if (locale->id != id) return std::unexpected("id 与路径不一致");
    const auto ids = installed_locales(store);
    // Only installed packs are updated; this route never creates one.
    if (std::ranges::find(ids, id) == ids.end()) return std::unexpected("语言包不存在");
    // parse_locale_file accepts partial maps, so a pack missing keys is still written;
    // load_locale_pack then refuses it unless its id is built-in and the embedded text fills the
    // gaps.
    if (auto written =
            write_locale_file(locale_packs_folder(store) / locale->id / "locale.json", *locale);
        !written) {
        return std::unexpected(std::move(written.error()));
    }
    return current_locale_change(store);
}

LocaleOutcome delete_locale(AppearanceStore& store, std::string_view id) {
    // The id is validated before it is joined into the folder path.
    if (auto valid = validate_pack_id(id); !valid) return std::unexpected(std::move(valid.error()));
    const auto ids = installed_locales(store);
    if (std::ranges::find(ids, id) == ids.end()) return std::unexpected("语言包不存在");
    // The last installed pack cannot be removed, so load_locale keeps at least one stored pack to
    // try.
    if (ids.size() == 1) return std::unexpected("至少留一套语言");
    std::error_code error;
    // Removes the whole pack folder, not only locale.json.
    fs::remove_all(locale_packs_folder(store) / std::string(id), error);
    if (error) return std::unexpected(io_error_text(error));
    const auto row = read_locale_row(store);
    // Removing a pack that is not the saved choice leaves the revision unchanged.
    if (!row || row->locale_id != id) return current_locale_change(store);
    std::string replacement = "en";
    // Example: the choice is de and ids are [de, fr]; en is absent, so the first id other than de,
    // fr, becomes the choice. With [en, de] it is en.
    if (!find_en_locale(ids, id)) {
        const auto other = std::ranges::find_if(ids, [&](const auto& each) { return each != id; });
        if (other != ids.end()) replacement = *other;
    }
    // Rewriting the choice raises the revision, so the change is announced as a locale change.
    return write_locale_choice(store, replacement);
}

void add_locale_routes(HandlerMap& handlers, const AppState& state) {
    const std::string locale_path(kLocalePath);
    const std::string locales_path(kLocalesPath);
    const std::string one_path = locales_path + "/{id}";
    // The reply is built under the lock from the store and the request's Accept-Language text.
    handlers[{"GET", locale_path}] = {
        [state](Request& request) {
            std::scoped_lock lock(state.appearance_store->lock);
            return answer_now(json_reply(
                200, locale_json(state.appearance_store->value, accept_language_text(request))));
        },
        false, std::nullopt};
    handlers[{"PUT", locale_path}] = {
        [state](Request& request) { return answer_now(put_locale(state, request)); }, true,
        std::nullopt};
    handlers[{"GET", locales_path}] = {
        [state](Request&) {
            std::scoped_lock lock(state.appearance_store->lock);
            return answer_now(json_reply(200, locale_summaries(state.appearance_store->value)));
        },
        false, std::nullopt};
    handlers[{"POST", locales_path}] = {
        [state](Request& request) {
            // The pack is read and staged before the lock is taken; under the lock only the
            // final rename happens.
            // The job holds only what it uses: never the pool it runs on.
            return answer_off_io_threads(
                state, [store = state.appearance_store, notices = state.start_page_tx,
                        body = request.body] {
                    // Runs on a worker without the lock; a refused pack is announced through the
                    // same path as other outcomes.
                    auto staged = stage_locale(store->value, body);
                    if (!staged) {
                        return finish_start_page_change(std::unexpected(std::move(staged.error())),
                                                        notices);
                    }
                    // The lock is held only for install_locale's second check and the rename.
                    std::scoped_lock lock(store->lock);
                    return finish_start_page_change(install_locale(store->value, *staged), notices);
                });
        },
        true, std::nullopt};
    handlers[{"PUT", one_path}] = {
        [state](Request& request) {
            return answer_now(locked_change(state, [&](AppearanceStore& store) {
                // A missing id parameter becomes empty text, which cannot equal the id of a parsed
                // body, so update_locale refuses it.
                return update_locale(store, request.param("id").value_or(""), request.body);
            }));
        },
        true, std::nullopt};
    handlers[{"DELETE", one_path}] = {
        [state](Request& request) {
            return answer_now(locked_change(state, [&](AppearanceStore& store) {
                // A missing id parameter becomes empty text and goes through delete_locale's id
                // validation.
                return delete_locale(store, request.param("id").value_or(""));
            }));
        },
        false, std::nullopt};
}

}  // namespace karvo
