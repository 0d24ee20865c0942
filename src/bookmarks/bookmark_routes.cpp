/*
 * Handles the bookmark HTTP routes. Each write route first reads and checks its body. It then does
 * all bookmark-table work inside one hold of the bookmark store lock, which yields either the
 * stored bookmark or the Response that ends the route. Icon assignment, pin upkeep and the world
 * refresh happen after that lock is released. A hash named in the body is assigned when the icon
 * store knows it; otherwise a background fetch starts. Delete removes the row first, then clears
 * the icon assignment and the pins, each under its own store's lock.
 */
#include "src/bookmarks/bookmark_routes.hpp"

#include <boost/asio/this_coro.hpp>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "core/base/timestamp.hpp"
#include "core/text/uuid_text.hpp"
#include "src/bookmarks/bookmark_icon_fetch.hpp"
#include "src/bookmarks/bookmark_input.hpp"
#include "src/bookmarks/bookmark_inspection.hpp"
#include "src/bookmarks/bookmark_json.hpp"
#include "src/bookmarks/bookmark_pins.hpp"
#include "src/bookmarks/bookmark_store.hpp"
#include "src/http/json_reply.hpp"
#include "src/icons/icon_store.hpp"
#include "src/startpage/pin_store.hpp"
#include "src/startpage/pin_upkeep.hpp"

namespace karvo {
namespace {

namespace sqlite = core::sqlite;

// A database failure: logged with its text, answered without it.
Response internal(std::string_view error) {
    std::fprintf(stderr, "bookmarks: %.*s\n", static_cast<int>(error.size()), error.data());
    return bookmark_error(500, "internal", "内部错误");
}

Response missing() {
    return bookmark_error(404, "missing", kMissingBookmark);
}

std::string bookmark_now_text() {
    return core::time_text(core::Timestamp::now());
}

// The send result is ignored, so a failed refresh notice never fails the route.
void refresh_world(const AppState& state) {
    (void)state.world_tx.send(WorldMessage{WorldMessage::Refresh{}});
}

// Runs one write and gives the number of rows it changed, or the error text.
template <class... Args>
std::expected<int, std::string> changed_rows(sqlite::Connection& db, std::string_view sql,
                                             const Args&... args) {
    auto done = db.execute(sql, args...);
    if (!done) return std::unexpected(db_error_text(std::move(done.error())));
    // sqlite3_changes reports the rows changed by the latest statement on this handle. The callers
    // hold the store lock around this call, which keeps other statements off the connection in
    // between.
    return sqlite3_changes(db.handle());
}

// The part of create and update that runs under the bookmark store's lock: a stored and read
// back bookmark, or the answer that ends the route.
using Stored = std::variant<Bookmark, Response>;

// The duplicate check and the insert run in one locked call, so no other route holding the lock
// can add the same address in between. The row is read back so the answer carries stored values,
// such as open_count, that the insert does not set.
Stored insert_bookmark(sqlite::Connection& db, const BookmarkFields& fields) {
    auto existing = find_bookmark_by_url(db, fields.url.url);
    if (!existing) return internal(existing.error());
    if (*existing) return duplicate_bookmark_error(**existing);
    auto id = core::random_uuid_v4();
    if (!id) return internal(id.error());
    auto inserted = changed_rows(
        db,
        "INSERT INTO bookmarks (id, url, name, alias, created_at, updated_at) VALUES (?1, ?2, "
        "?3, ?4, ?5, ?5)",
        *id, fields.url.url, fields.name, fields.alias, bookmark_now_text());
    if (!inserted) return internal(inserted.error());
    auto stored = get_bookmark(db, *id);
    if (!stored) return internal(stored.error());
    // A row that cannot be read right after its own insert is answered as an internal error, not
    // as missing.
    if (!*stored) return internal("书签写入后读不到");
    return std::move(**stored);
}

struct Updated {
    Bookmark before;
    Bookmark after;
};

std::variant<Updated, Response> change_bookmark(sqlite::Connection& db, const std::string& id,
                                                const BookmarkFields& fields) {
    auto before = get_bookmark(db, id);
    if (!before) return internal(before.error());
    if (!*before) return missing();
    auto existing = find_bookmark_by_url(db, fields.url.url);
    if (!existing) return internal(existing.error());
    // A match on this bookmark itself is not a duplicate, so saving an unchanged url passes.
    if (*existing && **existing != id) return duplicate_bookmark_error(**existing);
    auto changed = changed_rows(
        db, "UPDATE bookmarks SET url = ?2, name = ?3, alias = ?4, updated_at = ?5 WHERE id = ?1",
        id, fields.url.url, fields.name, fields.alias, bookmark_now_text());
    if (!changed) return internal(changed.error());
    // Zero changed rows is answered the same way as an absent bookmark.
    if (*changed == 0) return missing();
    auto after = get_bookmark(db, id);
    if (!after) return internal(after.error());
    if (!*after) return missing();
    return Updated{std::move(**before), std::move(**after)};
}

boost::asio::awaitable<Response> create_bookmark(AppState state, std::string body) {
    auto fields = read_bookmark_input(body);
    if (!fields) co_return std::move(fields.error());
    Stored stored = [&] {
        std::scoped_lock lock(state.bookmarks_db->lock);
        return insert_bookmark(state.bookmarks_db->connection, *fields);
    }();
    if (auto* answer = std::get_if<Response>(&stored)) co_return std::move(*answer);
    const Bookmark& bookmark = std::get<Bookmark>(stored);
    // A body hash that the icon store does not hold falls back to fetching, just as a body without
    // an icon does.
    if (!fields->icon || !assign_bookmark_icon(*state.icons_db, bookmark.id, *fields->icon)) {
        start_bookmark_icon_fetch(co_await boost::asio::this_coro::executor, state, bookmark);
    }
    refresh_world(state);
    Response reply = bookmark_reply(state.icons_db, bookmark);
    reply.status = 201;
    co_return reply;
}

boost::asio::awaitable<Response> update_bookmark(AppState state, std::string id, std::string body) {
    auto fields = read_bookmark_input(body);
    if (!fields) co_return std::move(fields.error());
    auto updated = [&] {
        std::scoped_lock lock(state.bookmarks_db->lock);
        return change_bookmark(state.bookmarks_db->connection, id, *fields);
    }();
    if (auto* answer = std::get_if<Response>(&updated)) co_return std::move(*answer);
    const auto& [before, after] = std::get<Updated>(updated);
    const bool known_icon =
        fields->icon && assign_bookmark_icon(*state.icons_db, after.id, *fields->icon);
    // On update, a fetch starts only when no known hash was given and the address changed; a
    // rename alone keeps the current icon.
    if (!known_icon && after.url != before.url) {
        start_bookmark_icon_fetch(co_await boost::asio::this_coro::executor, state, after);
    }
    // Pins are renamed after the bookmark lock is released; refresh_bookmark_pins takes the
    // launchpad lock itself.
    refresh_bookmark_pins(*state.launchpad_db, after);
    refresh_world(state);
    co_return bookmark_reply(state.icons_db, after);
}

boost::asio::awaitable<Response> open_bookmark(AppState state, std::string id) {
    // The increment and the read-back share one lock; only id and url go into the answer.
    std::variant<Bookmark, Response> opened = [&]() -> std::variant<Bookmark, Response> {
        std::scoped_lock lock(state.bookmarks_db->lock);
        auto& db = state.bookmarks_db->connection;
        auto changed = changed_rows(
            db,
            "UPDATE bookmarks SET last_opened_at = ?2, open_count = open_count + 1 WHERE id = ?1",
            id, bookmark_now_text());
        if (!changed) return internal(changed.error());
        if (*changed == 0) return missing();
        auto stored = get_bookmark(db, id);
        if (!stored) return internal(stored.error());
        if (!*stored) return missing();
        return std::move(**stored);
    }();
    if (auto* answer = std::get_if<Response>(&opened)) co_return std::move(*answer);
    const Bookmark& bookmark = std::get<Bookmark>(opened);
    refresh_world(state);
    JsonValue answer = JsonValue::object();
    answer["id"] = bookmark.id;
    answer["url"] = bookmark.url;
    co_return json_reply(200, answer);
}

// The bookmark's tiles leave the start page; one notice when any did.
void drop_bookmark_pins(const AppState& state, const std::string& id) {
    const std::string locator = "bookmark:" + id;
    std::scoped_lock lock(state.launchpad_db->lock);
    auto pins = load_pins(state.launchpad_db->connection);
    if (!pins) return;
    std::vector<PinRecord> kept;
    for (PinRecord& pin : *pins) {
        if (pin.locator != locator) kept.push_back(std::move(pin));
    }
    // An unchanged count means no tile pointed at this bookmark, so nothing is saved and no notice
    // is sent.
    if (kept.size() == pins->size()) return;
    save_pins_and_notify(state.start_page_tx, state.launchpad_db->connection, kept);
}

boost::asio::awaitable<Response> delete_bookmark(AppState state, std::string id) {
    std::expected<int, std::string> deleted;
    {
        std::scoped_lock lock(state.bookmarks_db->lock);
        deleted =
            changed_rows(state.bookmarks_db->connection, "DELETE FROM bookmarks WHERE id = ?1", id);
    }
    // The row is deleted before anything else; if that fails or finds no row, icons and pins are
    // left as they were.
    if (!deleted) co_return internal(deleted.error());
    if (*deleted == 0) co_return missing();
    {
        std::scoped_lock lock(state.icons_db->lock);
        auto cleared =
            clear_icon_assignment(state.icons_db->connection, "bookmark", id, "bookmark:" + id);
        // A failed icon clear is only logged, because the bookmark row is already gone and the
        // route still answers 200.
        if (!cleared) std::fprintf(stderr, "bookmarks: %s\n", cleared.error().c_str());
    }
    drop_bookmark_pins(state, id);
    refresh_world(state);
    JsonValue answer = JsonValue::object();
    answer["id"] = id;
    answer["ok"] = true;
    co_return json_reply(200, answer);
}

std::string id_param(const Request& request) {
    // A request without an id parameter gives an empty id rather than failing.
    return std::string(request.param("id").value_or(""));
}

}  // namespace

// Each handler captures its own copy of state, so the routes do not depend on the caller's
// AppState after this returns.
void add_bookmark_routes(HandlerMap& handlers, const AppState& state) {
    handlers[{"POST", "/api/bookmarks"}] = {
        [state](Request& request) { return create_bookmark(state, request.body); }, true,
        std::nullopt};
    handlers[{"PUT", "/api/bookmarks/{id}"}] = {[state](Request& request) {
                                                    return update_bookmark(state, id_param(request),
                                                                           request.body);
                                                },
                                                true, std::nullopt};
    handlers[{"POST", "/api/bookmarks/{id}/open"}] = {
        [state](Request& request) { return open_bookmark(state, id_param(request)); }, false,
        std::nullopt};
    handlers[{"POST", "/api/bookmarks/inspect"}] = {
        [state](Request& request) { return inspect_bookmark(state, request.body); }, true,
        std::nullopt};
    handlers[{"DELETE", "/api/bookmarks/{id}"}] = {
        [state](Request& request) { return delete_bookmark(state, id_param(request)); }, false,
        std::nullopt};
}

}  // namespace karvo
