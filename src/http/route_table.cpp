/*
 * Holds the fixed list of every method and path the service answers, and turns a map of handler
 * bindings into a Router over that whole list. build_router walks the table in order, removes each
 * binding it uses from the map, and registers a 501 stub for any route left unbound. A binding
 * still in the map after the walk names no route of the table, and the build fails on it. A
 * route's body limit starts at the table's value (the default, or kLargeBodyLimit for the `large`
 * entries), and a binding can only lower it.
 */
#include "src/http/route_table.hpp"

#include <algorithm>
#include <array>

#include "src/http/error_replies.hpp"

namespace karvo {

namespace {

// Same as a plain brace entry, except that the body limit is kLargeBodyLimit instead of the
// struct's default kDefaultBodyLimit.
constexpr RouteSpec large(std::string_view method, std::string_view path) {
    return {method, path, kLargeBodyLimit};
}

// The table order is the registration order, but it does not decide which pattern wins a path: the
// Router prefers the literal segment either way. Entries that share a path, such as the GET and
// PUT of "/api/device-names", become one route with several methods. A method and path listed
// twice would make Router::add, and so build_router, fail.
constexpr std::array kRoutes = std::to_array<RouteSpec>({
    {"POST", "/api/manual-entries"},
    {"PUT", "/api/manual-entries/{id}"},
    {"DELETE", "/api/manual-entries/{id}"},
    {"POST", "/api/inspect"},
    {"POST", "/api/bookmarks"},
    {"POST", "/api/bookmarks/inspect"},
    {"PUT", "/api/bookmarks/{id}"},
    {"DELETE", "/api/bookmarks/{id}"},
    {"POST", "/api/bookmarks/{id}/open"},
    {"GET", "/api/candidates"},
    {"GET", "/api/candidates/settings"},
    {"PUT", "/api/candidates/settings"},
    {"POST", "/api/candidates/compare"},
    {"POST", "/api/candidates/sweep"},
    {"DELETE", "/api/candidates/sweep"},
    {"POST", "/api/candidates/{id}/accept"},
    {"POST", "/api/candidates/{id}/dismiss"},
    {"POST", "/api/candidates/{id}/restore"},
    {"GET", "/api/projections/start-page/pins"},
    {"PUT", "/api/projections/start-page/pins"},
    {"GET", "/api/device-names"},
    {"PUT", "/api/device-names"},
    {"GET", "/api/capability-names"},
    {"PUT", "/api/capability-names"},
    {"GET", "/api/device-groups"},
    {"PUT", "/api/device-groups"},
    {"GET", "/api/control/session"},
    {"GET", "/api/capabilities/{id}/control"},
    {"PUT", "/api/capabilities/{id}/control/grant"},
    {"POST", "/api/capabilities/{id}/actions/{action}"},
    {"GET", "/api/update"},
    {"POST", "/api/update/install"},
    {"POST", "/api/update/ignore"},
    {"GET", "/api/tips"},
    {"POST", "/api/tips/{id}/dismiss"},
    {"POST", "/api/icons"},
    {"PUT", "/api/icons/assignments"},
    {"POST", "/api/icons/fetch"},
    {"GET", "/api/icons/{hash}"},
    {"GET", "/"},
    {"GET", "/app.css"},
    {"GET", "/app.js"},
    {"GET", "/search.js"},
    {"GET", "/license"},
    {"GET", "/third-party-notices"},
    {"GET", "/favicon.ico"},
    {"GET", "/favicon-16x16.png"},
    {"GET", "/favicon-32x32.png"},
    {"GET", "/favicon-16x16-dark.png"},
    {"GET", "/favicon-32x32-dark.png"},
    {"GET", "/apple-touch-icon.png"},
    {"GET", "/apple-touch-icon-precomposed.png"},
    {"GET", "/apple-touch-icon-167x167.png"},
    {"GET", "/apple-touch-icon-152x152.png"},
    {"GET", "/apple-touch-icon-120x120.png"},
    {"GET", "/icon-192.png"},
    {"GET", "/icon-512.png"},
    {"GET", "/site.webmanifest"},
    {"GET", "/icons/{folder}/{file}"},
    {"GET", "/api/state"},
    {"GET", "/api/entities"},
    {"GET", "/api/entities/{id}"},
    {"GET", "/api/capabilities"},
    {"GET", "/api/resolve"},
    {"GET", "/api/events"},
    {"POST", "/api/observations/manual"},
    {"POST", "/api/observations/{id}/retract"},
    {"POST", "/api/launches"},
    {"PUT", "/api/policies"},
    {"GET", "/api/projections/start-page/appearance"},
    {"PUT", "/api/projections/start-page/appearance"},
    {"GET", "/api/projections/start-page/skins"},
    // Skin archives may reach 8 MiB, so that the import's own size check is the one that answers.
    large("POST", "/api/projections/start-page/skins"),
    {"PUT", "/api/projections/start-page/skins/{id}"},
    {"DELETE", "/api/projections/start-page/skins/{id}"},
    {"GET", "/api/projections/start-page/sample.zip"},
    {"GET", "/api/projections/start-page/skins/{id}/patterns/{file}"},
    {"GET", "/api/projections/start-page/background"},
    {"PUT", "/api/projections/start-page/background"},
    large("GET", "/api/projections/start-page/background/image"),
    large("PUT", "/api/projections/start-page/background/image"),
    large("DELETE", "/api/projections/start-page/background/image"),
    {"GET", "/api/projections/start-page/events"},
    {"GET", "/api/projections/start-page/locale"},
    {"PUT", "/api/projections/start-page/locale"},
    {"GET", "/api/projections/start-page/locales"},
    {"POST", "/api/projections/start-page/locales"},
    {"PUT", "/api/projections/start-page/locales/{id}"},
    {"DELETE", "/api/projections/start-page/locales/{id}"},
});

// Pins the count, so adding or removing a route fails to compile until this number is changed with
// it.
static_assert(kRoutes.size() == 89);

// The handler given to every table route that has no binding; it never reads a body, since
// reads_body stays false for it.
boost::asio::awaitable<Response> not_implemented(Request&) {
    co_return world_error_reply(501, "not implemented");
}

}  // namespace

std::span<const RouteSpec> route_table() {
    return kRoutes;
}

// Takes the map by value so matched bindings can be erased; whatever remains afterwards is exactly
// the set of unknown keys.
std::expected<Router, std::string> build_router(HandlerMap handlers) {
    Router router;
    for (const auto& spec : kRoutes) {
        const auto key = std::make_pair(std::string(spec.method), std::string(spec.path));
        // Starts from the table's limit; a route without a binding keeps it and does not read its
        // body.
        RouteOptions options{false, spec.body_limit};
        Handler handler = not_implemented;
        if (auto it = handlers.find(key); it != handlers.end()) {
            options.reads_body = it->second.reads_body;
            // Taking the minimum makes a binding able to lower the limit but not raise it. For
            // example, a binding asking for more than kDefaultBodyLimit on a default route still
            // gets kDefaultBodyLimit.
            if (it->second.body_limit)
                options.body_limit = std::min(options.body_limit, *it->second.body_limit);
            handler = std::move(it->second.handler);
            // Erasing here is what lets the check after the loop find bindings that matched no
            // route.
            handlers.erase(it);
        }
        // The first failure from add (a malformed pattern or a method added twice) ends the build
        // with add's message.
        if (auto added = router.add(spec.method, spec.path, std::move(handler), options); !added)
            return std::unexpected(std::move(added.error()));
    }
    // Only the first leftover binding in the map's key order is reported, even when several are
    // unknown.
    if (!handlers.empty()) {
        const auto& [method, path] = handlers.begin()->first;
        return std::unexpected("no such route: " + method + " " + path);
    }
    return router;
}

}  // namespace karvo
