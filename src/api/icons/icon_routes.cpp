/*
 * Serves the icon API. It stores uploaded images after sniffing them, returns stored bytes by
 * hash, assigns or clears an icon for a bookmark, capability or entity, and fetches an icon for a
 * capability or bookmark. Each icon-store and bookmark-store call runs under that store's lock,
 * and the lock is held only around the database step. Targets are resolved first: bookmarks from
 * their store, other kinds from the current world snapshot. An assignment then sends a Refresh
 * message. Failures become JSON error replies with a code and a message, and store errors are
 * written to stderr and answered with a 500.
 */
#include "src/api/icons/icon_routes.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>

#include "core/base/ids.hpp"
#include "core/json/values.hpp"
#include "core/text/uuid_forms.hpp"
#include "src/actor/world_snapshot_access.hpp"
#include "src/bookmarks/bookmark_icon_fetch.hpp"
#include "src/bookmarks/bookmark_store.hpp"
#include "src/fetch/image_sniff.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/handler.hpp"
#include "src/http/json_reply.hpp"
#include "src/icons/icon_locators.hpp"
#include "src/icons/icon_refresh.hpp"
#include "src/icons/icon_store.hpp"

namespace karvo {
namespace {

namespace json = core::json;

// Prefix of bookmark ids in requests and of bookmark icon locators.
constexpr std::string_view kBookmarkIconPrefix = "bookmark:";

Response icon_error_response(std::uint16_t status, std::string_view code,
                             std::string_view message) {
    return api_error_reply(ApiError{status, std::string(code), std::string(message), {}, {}});
}

// Writes the store's error text to stderr and gives the client only a generic 500.
Response internal_error_reply(std::string_view error) {
    std::fprintf(stderr, "icons: %.*s\n", static_cast<int>(error.size()), error.data());
    return icon_error_response(500, "internal", "内部错误");
}

// Accepts exactly 64 lowercase hexadecimal characters. Uppercase letters or any other length fail,
// so a bad hash is turned away before any store call.
bool is_icon_hash_text(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Sniffs the body first and stores only an image that sniff_image accepts within kIconByteLimit.
// The reply reports the hash that insert_icon returned, together with the sniffed mime and size.
Response upload_icon(const AppState& state, std::string_view body) {
    auto info = sniff_image(body, kIconByteLimit);
    if (!info) {
        // UnsupportedImage breaks out to the reply below the switch, so that reply also covers any
        // value the switch does not name.
        switch (info.error()) {
            case SniffError::Empty:
                return icon_error_response(415, "empty", "图标是空的");
            case SniffError::TooLarge:
                return icon_error_response(413, "too_large", "图标不能超过 256 KB");
            case SniffError::SvgRefused:
                return icon_error_response(415, "svg_refused", "不接受 SVG 图标");
            case SniffError::UnsupportedImage:
                break;
        }
        return icon_error_response(415, "unsupported_image", "只接受 PNG、JPEG、WebP 和 ICO");
    }
    // Declared outside the block so the lock is released before the reply is built.
    std::expected<std::string, std::string> hash;
    {
        std::scoped_lock lock(state.icons_db->lock);
        hash = insert_icon(state.icons_db->connection, body, *info, std::nullopt, "upload");
    }
    if (!hash) return internal_error_reply(hash.error());
    JsonValue answer = JsonValue::object();
    answer["hash"] = *hash;
    answer["mime"] = info->mime;
    // Sniffing may leave width or height unknown; those are sent as JSON null.
    answer["width"] = info->width ? JsonValue(*info->width) : JsonValue(nullptr);
    answer["height"] = info->height ? JsonValue(*info->height) : JsonValue(nullptr);
    return json_reply(200, answer);
}

Response get_icon(const AppState& state, std::string_view hash) {
    // A malformed hash never reaches the store and gets the same 404 as a missing icon.
    if (!is_icon_hash_text(hash)) return empty_reply(404);
    std::expected<std::optional<StoredIcon>, std::string> icon;
    {
        std::scoped_lock lock(state.icons_db->lock);
        icon = stored_icon(state.icons_db->connection, hash);
    }
    if (!icon) return internal_error_reply(icon.error());
    if (!*icon) return empty_reply(404);
    Response response;
    response.status = 200;
    response.body = std::move((*icon)->bytes);
    response.set_header("content-type", (*icon)->mime);
    // The bytes go out with their stored mime. These headers forbid content sniffing and
    // cross-origin use and sandbox the content when it is opened directly.
    response.set_header("x-content-type-options", "nosniff");
    response.set_header("cross-origin-resource-policy", "same-origin");
    // 31536000 seconds is 365 days; the content at a given hash is served as immutable.
    response.set_header("cache-control", "public, max-age=31536000, immutable");
    response.set_header("content-security-policy", "default-src 'none'; sandbox");
    return response;
}

struct AssignInput {
    std::string target_kind;
    std::string target_id;
    std::optional<std::string> hash;
};

// Reads {target_kind, target_id, hash?} and refuses unknown keys. The callback's index follows the
// order of kFields, so any index other than 0 or 1 is hash.
json::Status read_assign_input(json::Reader& reader, AssignInput& out) {
    static constexpr std::array<json::FieldSpec, 3> kFields{{
        {"target_kind", json::FieldRule::Required},
        {"target_id", json::FieldRule::Required},
        {"hash", json::FieldRule::Optional},
    }};
    static constexpr json::RecordSpec kSpec{"struct AssignInput", kFields,
                                            json::UnknownKeys::Refuse};
    return json::read_record(reader, kSpec, [&](std::size_t index, json::Reader& r) {
        if (index == 0) return json::read_string(r, out.target_kind);
        if (index == 1) return json::read_string(r, out.target_id);
        // When out.hash stays empty, store_assignment clears the assignment.
        return json::read_optional(r, out.hash, json::read_string);
    });
}

struct IconFetchInput {
    std::string capability_id;
};

// Reads an object whose only key is capability_id; any other key is refused.
json::Status read_fetch_input(json::Reader& reader, IconFetchInput& out) {
    static constexpr std::array<json::FieldSpec, 1> kFields{{{"capability_id"}}};
    static constexpr json::RecordSpec kSpec{"struct FetchInput", kFields,
                                            json::UnknownKeys::Refuse};
    return json::read_record(reader, kSpec, [&](std::size_t, json::Reader& r) {
        return json::read_string(r, out.capability_id);
    });
}

// id is the target's id text as the store or world gives it; locator is passed with it to the icon
// store's assign and clear calls.
struct ResolvedTarget {
    std::string id;
    std::string locator;
};

// The bookmarks subsystem's lookup; a failed lookup counts as no bookmark.
std::optional<ResolvedTarget> resolve_bookmark(const AppState& state, std::string_view id) {
    // A "bookmark:" prefix is dropped only when the rest is UUID text. Otherwise the id is looked
    // up as given, so "bookmark:x" looks up "bookmark:x" itself.
    if (id.starts_with(kBookmarkIconPrefix) &&
        core::is_usual_uuid_text(id.substr(kBookmarkIconPrefix.size()))) {
        id.remove_prefix(kBookmarkIconPrefix.size());
    }
    std::expected<std::optional<Bookmark>, std::string> found;
    {
        std::scoped_lock lock(state.bookmarks_db->lock);
        found = get_bookmark(state.bookmarks_db->connection, id);
    }
    // A store error and an absent bookmark both give no target, so the caller answers 404.
    if (!found || !*found) return std::nullopt;
    // The stored id is used, and the locator is the prefix followed by that id.
    return ResolvedTarget{(*found)->id, std::string(kBookmarkIconPrefix) + (*found)->id};
}

std::optional<ResolvedTarget> resolve_world_target(const core::World& world, std::string_view kind,
                                                   std::string_view id) {
    // Both world kinds need an id that parses as a u128 number. Text that does not parse, or a
    // kind other than capability or entity, gives no target.
    auto number = core::parse_u128(id);
    if (!number) return std::nullopt;
    if (kind == "capability") {
        const core::Capability* capability =
            find_icon_capability(world, core::CapabilityId{*number}, "");
        if (!capability) return std::nullopt;
        // The reply id is rebuilt from the found capability's id, not copied from the caller's
        // text; its locator is worked out from the whole world.
        return ResolvedTarget{core::id_text(capability->id),
                              capability_icon_locator(world, *capability)};
    }
    if (kind == "entity") {
        const core::Entity* entity = live_entity_of(world, core::EntityId{*number});
        if (!entity) return std::nullopt;
        // An entity's locator is worked out from the entity alone.
        return ResolvedTarget{core::id_text(entity->id), entity_icon_locator(*entity)};
    }
    return std::nullopt;
}

Response store_assignment(const AppState& state, const AssignInput& input,
                          const ResolvedTarget& target) {
    // Without a hash the target's assignment is cleared, and no icon lookup is needed.
    if (!input.hash) {
        std::expected<void, std::string> cleared;
        {
            std::scoped_lock lock(state.icons_db->lock);
            cleared = clear_icon_assignment(state.icons_db->connection, input.target_kind,
                                            target.id, target.locator);
        }
        if (!cleared) return internal_error_reply(cleared.error());
    } else {
        // One lock covers the existence check and the assignment, so no other holder of the icon
        // store lock can act between them.
        if (!is_icon_hash_text(*input.hash)) return icon_error_response(400, "bad_hash", "图标哈希无效");
        std::scoped_lock lock(state.icons_db->lock);
        auto icon = stored_icon(state.icons_db->connection, *input.hash);
        if (!icon) return internal_error_reply(icon.error());
        if (!*icon) return icon_error_response(404, "missing_icon", "没有这个图标，先上传");
        auto made = assign_icon(
            state.icons_db->connection,
            IconAssignment{input.target_kind, target.id, target.locator, *input.hash, "upload"},
            false);
        if (!made) return internal_error_reply(made.error());
    }
    (void)state.world_tx.send(WorldMessage{WorldMessage::Refresh{}});
    JsonValue answer = JsonValue::object();
    answer["ok"] = true;
    answer["target_kind"] = input.target_kind;
    answer["target_id"] = target.id;
    // hash is echoed as null after a clear.
    answer["hash"] = input.hash ? JsonValue(*input.hash) : JsonValue(nullptr);
    return json_reply(200, answer);
}

boost::asio::awaitable<Response> put_icon_assignment(AppState state, std::string body) {
    auto input = json::read_object_document_as<AssignInput>(body, read_assign_input);
    if (!input) {
        // Any parse failure gets this single 400 reply, which names the required keys.
        co_return icon_error_response(400, "bad_request", "需要 target_kind、target_id 和 hash");
    }
    std::optional<ResolvedTarget> target;
    // Bookmarks resolve from their store. Every other kind goes through the current world
    // snapshot, where resolve_world_target refuses any kind other than capability or entity.
    if (input->target_kind == "bookmark") {
        target = resolve_bookmark(state, input->target_id);
    } else {
        const auto snapshot = co_await current_world_snapshot(*state.snapshot_slot);
        target = resolve_world_target(snapshot->world, input->target_kind, input->target_id);
    }
    if (!target) co_return icon_error_response(404, "missing", "没有这个目标");
    co_return store_assignment(state, *input, *target);
}

// Maps each icon-refresh error alternative to its own reply. The last branch takes the remaining
// alternative, logs its text and answers 500.
Response refresh_answer(const std::expected<JsonValue, IconRefreshError>& outcome) {
    if (outcome) return json_reply(200, *outcome);
    return std::visit(
        [](const auto& error) -> Response {
            using T = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<T, icon_refresh::NoCapability>) {
                return icon_error_response(404, "missing", "没有这个入口");
            } else if constexpr (std::is_same_v<T, icon_refresh::NoWebEndpoint>) {
                return icon_error_response(422, "no_web_endpoint", "这个入口没有网页地址");
            } else if constexpr (std::is_same_v<T, icon_refresh::NotFound>) {
                // A failed fetch is answered with 502 and a body that carries the miss's reason,
                // what was tried and whether the page was reachable.
                JsonValue body = JsonValue::object();
                body["error"] = "icon_not_found";
                body["reason"] = error.miss.reason;
                body["tried"] = error.miss.tried;
                body["page_reachable"] = error.miss.page_reachable;
                body["message"] = "没有取到图标：" + error.miss.reason;
                return json_reply(502, body);
            } else {
                return internal_error_reply(error.error);
            }
        },
        outcome.error());
}

boost::asio::awaitable<Response> fetch_icon_for_capability(AppState state, std::string body) {
    auto input = json::read_object_document_as<IconFetchInput>(body, read_fetch_input);
    if (!input) co_return icon_error_response(400, "bad_request", "需要 capability_id");
    const std::string_view id = input->capability_id;
    // Same rule as in resolve_bookmark: the prefix counts only before UUID text. Any other id must
    // parse as a u128 capability id.
    if (id.starts_with(kBookmarkIconPrefix) &&
        core::is_usual_uuid_text(id.substr(kBookmarkIconPrefix.size()))) {
        co_return refresh_answer(
            co_await fetch_bookmark_icon(state, std::string(id.substr(kBookmarkIconPrefix.size()))));
    }
    auto number = core::parse_u128(id);
    // An id that does not parse gets the same 404 as a capability that does not exist.
    if (!number) co_return icon_error_response(404, "missing", "没有这个入口");
    co_return refresh_answer(co_await refresh_capability_icon(state, core::CapabilityId{*number}));
}

}  // namespace

// Registers the four icon routes, and each handler copies state. The upload and get handlers
// finish without suspending and are wrapped by answer_now; the assignment and fetch handlers are
// coroutines.
void add_icon_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"POST", "/api/icons"}] = {
        [state](Request& request) { return answer_now(upload_icon(state, request.body)); }, true,
        std::nullopt};
    handlers[{"GET", "/api/icons/{hash}"}] = {
        [state](Request& request) {
            return answer_now(get_icon(state, request.param("hash").value_or("")));
        },
        false, std::nullopt};
    handlers[{"PUT", "/api/icons/assignments"}] = {
        [state](Request& request) { return put_icon_assignment(state, request.body); }, true,
        std::nullopt};
    handlers[{"POST", "/api/icons/fetch"}] = {
        [state](Request& request) { return fetch_icon_for_capability(state, request.body); }, true,
        std::nullopt};
}

}  // namespace karvo
