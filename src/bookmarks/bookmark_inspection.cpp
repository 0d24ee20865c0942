/*
 * Answers the inspect route. The posted address is parsed by the bookmark rules and looked up for
 * an existing bookmark under the bookmark store lock. For http and https addresses, the page is
 * then fetched once under an inspect permit. The fetch result fills the reachability fields and is
 * passed to search_icon, which tries the page's own icon first and the parent-domain favicon
 * second, all within kIconSearchLimit. A found icon is written to the icon store by
 * add_stored_icon, and its hash can later be sent as the icon of a create or update.
 */
#include "src/bookmarks/bookmark_inspection.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <variant>

#include "core/json/values.hpp"
#include "src/bookmarks/bookmark_icon_fetch.hpp"
#include "src/bookmarks/bookmark_input.hpp"
#include "src/bookmarks/bookmark_store.hpp"
#include "src/entries/address_inspection.hpp"
#include "src/entries/entry_errors.hpp"
#include "src/fetch/fetch.hpp"
#include "src/fetch/with_timeout.hpp"
#include "src/http/json_reply.hpp"
#include "src/icons/favicon_discovery.hpp"
#include "src/icons/icon_store.hpp"

namespace karvo {
namespace {

namespace json = core::json;

// How long the icon search may take, counted from its start, whatever the page fetch did.
constexpr std::chrono::seconds kIconSearchLimit{15};

// {"url": text} as an object, read as the address inspection reads it; anything other is
// unreadable.
std::optional<std::string> read_inspect_url(std::string_view body) {
    auto input = json::read_object_document_as<InspectInput>(body, read_inspect_input);
    if (!input) return std::nullopt;
    return std::move(input->url);
}

// The page result is moved in, so the caller must not read it afterwards. Only a FoundIcon from
// discovery ends the search early; every other outcome falls through to the parent domains.
boost::asio::awaitable<std::optional<FoundIcon>> search_icon(FetchContext ctx, FetchResult page,
                                                             std::string page_url) {
    auto found = co_await find_and_fetch_icon(std::move(page), page_url, ctx);
    if (auto* icon = std::get_if<FoundIcon>(&found)) co_return std::move(*icon);
    co_return co_await fetch_parent_domain_favicon(ctx, std::move(page_url));
}

// Stores the icon and adds "icon" and "icon_origin"; a store failure only leaves them out.
void add_stored_icon(LockedConnection& icons_db, const FoundIcon& icon, JsonValue& answer) {
    // An icon from a trusted fetch is marked auto and any other unverified; bookmark_json later
    // shows unverified icons as icon_pending.
    const std::string trust = icon.trusted ? "auto" : "unverified";
    std::scoped_lock lock(icons_db.lock);
    auto hash = insert_icon(icons_db.connection, icon.bytes, icon.info, icon.source_url, trust);
    if (!hash) {
        std::fprintf(stderr, "bookmarks: icon: %s\n", hash.error().c_str());
        return;
    }
    // The store may already hold this hash with an earlier trust. The recorded one wins, and the
    // trust computed here is used only when none is recorded.
    auto recorded = icon_origin_trust(icons_db.connection, *hash);
    if (!recorded) {
        std::fprintf(stderr, "bookmarks: icon: %s\n", recorded.error().c_str());
        return;
    }
    answer["icon"] = *hash;
    answer["icon_origin"] = *recorded ? **recorded : trust;
}

}  // namespace

boost::asio::awaitable<Response> inspect_bookmark(AppState state, std::string body) {
    const auto text = read_inspect_url(body);
    if (!text) co_return bookmark_error(400, "bad_request", "需要 url");
    auto url = parse_bookmark_url(*text);
    if (!url) co_return bookmark_error(400, url.error().code, url.error().message);

    std::expected<std::optional<std::string>, std::string> existing;
    {
        std::scoped_lock lock(state.bookmarks_db->lock);
        // The lock covers only this lookup and is released before the page fetch, so the slow
        // network work runs without holding the bookmark store.
        existing = find_bookmark_by_url(state.bookmarks_db->connection, url->url);
    }
    if (!existing) {
        std::fprintf(stderr, "bookmarks: %s\n", existing.error().c_str());
        co_return bookmark_error(500, "internal", "内部错误");
    }

    JsonValue answer = JsonValue::object();
    answer["url"] = url->url;
    answer["scheme"] = url->scheme;
    answer["host"] = url->host;
    answer["existing"] = *existing ? JsonValue(**existing) : JsonValue(nullptr);

    // A non-web address such as an ftp one gets only url, scheme, host and existing, and never
    // takes an inspect permit.
    const auto page_url = bookmark_page_url(url->url);
    if (!page_url) co_return json_reply(200, answer);

    auto permit = acquire_inspect_slot(state.inspect_limiter);
    if (!permit) co_return reject_reply(permit.error());

    FetchResult page = co_await fetch_page(state.fetch_ctx, *page_url);
    if (page) {
        answer["reachable"] = true;
        answer["status"] = page->status;
        answer["final_url"] = page->final_url.href();
        // The title is given only when the final address kept the bookmark's host, so a redirect
        // to another site does not supply a name.
        const bool same_host = bookmark_host_text(page->final_url) == url->host;
        answer["title"] = page->title && same_host ? JsonValue(*page->title) : JsonValue(nullptr);
        answer["tls"] = serialize_tls_report(page->tls);
    } else {
        answer["reachable"] = false;
        answer["error"] = std::string(fetch_error_code(page.error()));
    }

    auto icon = co_await with_timeout(
        on_own_strand(search_icon(state.fetch_ctx, std::move(page), *page_url)), kIconSearchLimit);
    // A search that times out or finds nothing leaves the icon fields out, and the answer is still
    // 200.
    if (icon && *icon) add_stored_icon(*state.icons_db, **icon, answer);
    co_return json_reply(200, answer);
}

}  // namespace karvo
