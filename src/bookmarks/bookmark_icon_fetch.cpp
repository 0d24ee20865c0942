/*
 * Finds, stores and assigns a bookmark's icon. The bookmark is read first, then its page's site
 * icon is fetched, falling back to /favicon.ico on parent domains. The bytes are inserted into the
 * icon store and assigned to the bookmark, and the outcome comes back as a JSON object.
 * start_bookmark_icon_fetch runs this in the background. assign_bookmark_icon binds an icon that
 * is already stored, by hash.
 */
#include "src/bookmarks/bookmark_icon_fetch.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cstdio>
#include <mutex>
#include <variant>

#include "core/url/url.hpp"
#include "src/bookmarks/bookmark_input.hpp"
#include "src/bookmarks/bookmark_store.hpp"
#include "src/fetch/fetch.hpp"
#include "src/fetch/image_sniff.hpp"
#include "src/icons/icon_store.hpp"

namespace karvo {
namespace {

// Joins the labels from index `from` to the end with dots; labels a, b, example, com from 1 give
// b.example.com.
std::string join_labels(const std::vector<std::string_view>& labels, std::size_t from) {
    std::string host;
    for (std::size_t i = from; i < labels.size(); ++i) {
        if (i > from) host.push_back('.');
        host.append(labels[i]);
    }
    return host;
}

// Runs in the background, so only store failures are printed; a miss or other error is dropped
// silently.
boost::asio::awaitable<void> bookmark_icon_task(std::string id, AppState state) {
    auto outcome = co_await fetch_bookmark_icon(state, std::move(id));
    if (outcome) co_return;
    if (const auto* store = std::get_if<icon_refresh::Store>(&outcome.error())) {
        std::fprintf(stderr, "favicon: %s\n", store->error.c_str());
    }
}

}  // namespace

std::vector<std::string> parent_domain_hosts(std::string_view page_url) {
    auto url = core::parse_url(page_url);
    // A URL that fails to parse or has no host gives no candidates, and so do IP address hosts,
    // which have no parent domain.
    if (!url || !url->record().host) return {};
    const core::Host& host = *url->record().host;
    if (std::holds_alternative<core::Ipv4Address>(host) ||
        std::holds_alternative<core::Ipv6Address>(host)) {
        return {};
    }
    const std::string text = core::serialize_host(host);
    std::vector<std::string_view> labels;
    std::string_view rest = text;
    // The last label is pushed when find returns npos, because substr(0, npos) keeps all the rest.
    while (true) {
        const auto dot = rest.find('.');
        labels.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest.remove_prefix(dot + 1);
    }
    std::vector<std::string> hosts;
    if (labels.size() >= 3) hosts.push_back(join_labels(labels, 1));
    if (labels.size() >= 4) hosts.push_back(join_labels(labels, 2));
    return hosts;
}

boost::asio::awaitable<std::optional<FoundIcon>> fetch_parent_domain_favicon(FetchContext ctx,
                                                                             std::string page_url) {
    auto url = core::parse_url(page_url);
    if (!url) co_return std::nullopt;
    const std::string scheme(url->scheme());
    for (const std::string& host : parent_domain_hosts(page_url)) {
        // The whole fetch context goes along, so each parent host is classified like the page.
        auto answer = co_await fetch_icon_bytes(ctx, scheme + "://" + host + "/favicon.ico");
        // A failed fetch, a status other than 200, or a body that does not sniff as an image
        // within kIconByteLimit moves on to the next host.
        if (!answer || answer->status != 200) continue;
        auto info = sniff_image(answer->body, kIconByteLimit);
        if (!info) continue;
        // An answer without TLS information counts as verified; an answer with it counts only when
        // it is valid.
        const bool verified = !answer->tls || answer->tls->valid;
        co_return FoundIcon{std::move(answer->body), answer->final_url.href(), *info, verified};
    }
    co_return std::nullopt;
}

boost::asio::awaitable<std::expected<JsonValue, IconRefreshError>> fetch_bookmark_icon(
    AppState state, std::string id) {
    using Result = std::expected<JsonValue, IconRefreshError>;
    std::expected<std::optional<Bookmark>, std::string> found;
    {
        // The bookmark lock is held only for this read and never across the network fetches below.
        std::scoped_lock lock(state.bookmarks_db->lock);
        found = get_bookmark(state.bookmarks_db->connection, id);
    }
    if (!found) co_return Result(std::unexpect, icon_refresh::Store{found.error()});
    if (!*found) co_return Result(std::unexpect, icon_refresh::NoCapability{});
    const Bookmark bookmark = std::move(**found);
    const auto page_url = bookmark_page_url(bookmark.url);
    if (!page_url) co_return Result(std::unexpect, icon_refresh::NoWebEndpoint{});

    auto search = co_await fetch_site_icon(state.fetch_ctx, *page_url);
    if (auto* miss = std::get_if<IconMiss>(&search)) {
        // Only a miss falls back to parent domains; when they also fail, the site search's miss is
        // the one reported.
        auto fallback = co_await fetch_parent_domain_favicon(state.fetch_ctx, *page_url);
        if (!fallback) co_return Result(std::unexpect, icon_refresh::NotFound{std::move(*miss)});
        search = std::move(*fallback);
    }
    const FoundIcon& icon = std::get<FoundIcon>(search);
    // The origin string is both stored with the icon and returned in the response.
    const std::string origin = icon.trusted ? "auto" : "unverified";
    std::string hash;
    bool assigned = false;
    {
        // Insert and assign run under one hold of the icon database lock, so other holders of that
        // lock see both steps or neither.
        std::scoped_lock lock(state.icons_db->lock);
        auto inserted =
            insert_icon(state.icons_db->connection, icon.bytes, icon.info, icon.source_url, origin);
        if (!inserted) co_return Result(std::unexpect, icon_refresh::Store{inserted.error()});
        hash = *inserted;
        auto made = assign_icon(
            state.icons_db->connection,
            IconAssignment{"bookmark", bookmark.id, "bookmark:" + bookmark.id, hash, origin}, true);
        if (!made) co_return Result(std::unexpect, icon_refresh::Store{made.error()});
        assigned = *made;
    }
    // The refresh goes out after the lock is released and only when the assignment took effect; a
    // failed send is ignored.
    if (assigned) (void)state.world_tx.send(WorldMessage{WorldMessage::Refresh{}});
    JsonValue body = JsonValue::object();
    body["assigned"] = assigned;
    body["hash"] = hash;
    body["kept_upload"] = !assigned;
    body["origin"] = origin;
    body["source_url"] = icon.source_url;
    co_return body;
}

void start_bookmark_icon_fetch(const boost::asio::any_io_executor& executor, const AppState& state,
                               const Bookmark& bookmark) {
    // A bookmark without a page URL starts no task. The id and state are copied into the
    // coroutine, so the caller's objects need not outlive it.
    if (!bookmark_page_url(bookmark.url)) return;
    boost::asio::co_spawn(executor, bookmark_icon_task(bookmark.id, state), boost::asio::detached);
}

bool assign_bookmark_icon(LockedConnection& icons_db, std::string_view bookmark_id,
                          std::string_view hash) {
    std::scoped_lock lock(icons_db.lock);
    auto origin = icon_origin_trust(icons_db.connection, hash);
    // A failed lookup, or a hash with no recorded origin, returns false without assigning;
    // otherwise the icon keeps its stored origin.
    if (!origin || !*origin) return false;
    const std::string id(bookmark_id);
    auto made = assign_icon(
        icons_db.connection,
        IconAssignment{"bookmark", id, "bookmark:" + id, std::string(hash), std::move(**origin)},
        true);
    // Once the origin is found, the result is true even when assign_icon fails; that failure is
    // only logged.
    if (!made) std::fprintf(stderr, "bookmarks: icon: %s\n", made.error().c_str());
    return true;
}

}  // namespace karvo
