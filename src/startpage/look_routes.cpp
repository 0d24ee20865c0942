/*
 * Registers the start page's appearance and skin routes and serves pattern drawings from skin
 * folders. Every handler takes the appearance store's lock before it touches the store's value.
 * The PUT handler releases that lock before finish_start_page_change runs, so the change is handed
 * to start_page_tx outside the lock. The pattern route checks both ids against the pack-id rule
 * and against the skin's own pattern list before it builds a file path, so only listed drawings in
 * the skin's patterns folder can be read.
 */
#include "src/startpage/look_routes.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "src/http/body_decoding.hpp"
#include "src/http/handler.hpp"
#include "src/http/json_reply.hpp"
#include "src/platform/text_file.hpp"
#include "src/startpage/appearance_record.hpp"
#include "src/startpage/appearance_store.hpp"
#include "src/startpage/look_bodies.hpp"
#include "src/startpage/pack_id.hpp"
#include "src/startpage/skin_library.hpp"
#include "src/startpage/start_page_notices.hpp"

namespace karvo {
namespace {

constexpr std::string_view kBase = "/api/projections/start-page";

// Joins kBase and the rest; for example, "/appearance" gives
// "/api/projections/start-page/appearance".
std::string route(std::string_view rest) {
    return std::string(kBase) + std::string(rest);
}

Response get_appearance(const AppState& state) {
    std::scoped_lock lock(state.appearance_store->lock);
    return json_reply(200, appearance_json(state.appearance_store->value));
}

Response put_appearance(const AppState& state, const Request& request) {
    auto body = decode_json_body<AppearanceBody>(request, read_appearance_body);
    // A body that fails to decode is answered with the decoder's own error response.
    if (!body) return std::move(body.error());
    // The inner block ends the lock before finish_start_page_change uses start_page_tx.
    std::expected<StartPageChange, std::string> outcome;
    {
        std::scoped_lock lock(state.appearance_store->lock);
        outcome = write_appearance_row(state.appearance_store->value, body->skin_id, body->mode);
    }
    return finish_start_page_change(outcome, state.start_page_tx);
}

Response list_skins(const AppState& state) {
    std::scoped_lock lock(state.appearance_store->lock);
    return json_reply(200, skin_summaries(state.appearance_store->value));
}

// The pattern id and whether the dark drawing is asked for; nothing for another name.
std::optional<std::pair<std::string_view, bool>> split_pattern_file(std::string_view file) {
    constexpr std::string_view kDark = ".dark.svg";
    constexpr std::string_view kLight = ".svg";
    // kDark is tested first because every ".dark.svg" name also ends with ".svg". For example,
    // "arcs.dark.svg" gives {"arcs", true} and "arcs.svg" gives {"arcs", false}.
    if (file.ends_with(kDark)) return std::pair{file.substr(0, file.size() - kDark.size()), true};
    if (file.ends_with(kLight)) {
        return std::pair{file.substr(0, file.size() - kLight.size()), false};
    }
    return std::nullopt;
}

}  // namespace

Response skin_pattern_reply(AppearanceStore& store, std::string_view skin_id,
                            std::string_view file) {
    // Every refusal is the same empty 404, so a caller cannot tell a bad id from a missing skin,
    // an unlisted pattern or an unreadable file.
    if (!validate_pack_id(skin_id)) return empty_reply(404);
    const auto split = split_pattern_file(file);
    if (!split || !validate_pack_id(split->first)) return empty_reply(404);
    const auto skin = load_skin(store, skin_id);
    if (!skin) return empty_reply(404);
    // Only patterns that the skin's file lists are served, even if other drawings lie in its
    // folder.
    const bool listed = std::ranges::any_of(
        skin->patterns, [&](const auto& pattern) { return pattern.id == split->first; });
    if (!listed) return empty_reply(404);
    // The file name is rebuilt from the checked pattern id and the dark flag, for example
    // "patterns/arcs.dark.svg" beside the skin's file; the raw `file` parameter is never joined
    // into the path.
    const auto path = skin_file_path(store, skin_id).parent_path() / "patterns" /
                      (std::string(split->first) + (split->second ? ".dark.svg" : ".svg"));
    auto text = read_utf8_file(path);
    if (!text) return empty_reply(404);
    Response response;
    response.status = 200;
    response.body = std::move(*text);
    response.set_header("content-type", "image/svg+xml");
    response.set_header("x-content-type-options", "nosniff");
    response.set_header("cache-control", "no-cache");
    // With default-src 'none' the drawing can load nothing else, inline styles are allowed, and
    // the document is sandboxed.
    response.set_header("content-security-policy",
                        "default-src 'none'; style-src 'unsafe-inline'; sandbox");
    return response;
}

void add_look_routes(HandlerMap& handlers, const AppState& state) {
    // Each entry holds the handler, a flag and nullopt; of the four routes, only the PUT route
    // sets the flag to true.
    handlers[{"GET", route("/appearance")}] = {
        [state](Request&) { return answer_now(get_appearance(state)); }, false, std::nullopt};
    handlers[{"PUT", route("/appearance")}] = {
        [state](Request& request) { return answer_now(put_appearance(state, request)); }, true,
        std::nullopt};
    handlers[{"GET", route("/skins")}] = {[state](Request&) { return answer_now(list_skins(state)); },
                                          false, std::nullopt};
    handlers[{"GET", route("/skins/{id}/patterns/{file}")}] = {
        [state](Request& request) {
            // The lock is held for the whole reply, including loading the skin and reading the
            // drawing.
            std::scoped_lock lock(state.appearance_store->lock);
            // A missing id or file parameter becomes "", which validate_pack_id refuses, so the
            // reply is a 404.
            return answer_now(skin_pattern_reply(state.appearance_store->value,
                                             request.param("id").value_or(""),
                                             request.param("file").value_or("")));
        },
        false, std::nullopt};
}

}  // namespace karvo
