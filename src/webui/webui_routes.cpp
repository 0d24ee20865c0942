/*
 * Registers the front end's GET handlers in the route table. Each handler is a coroutine that
 * finishes at once. Fixed bodies come from embedded files or from the joined script and style
 * sheet. The index page is assembled again on every request from the shared appearance store.
 * Favicon and icon paths go through lookups that answer 404 when nothing matches.
 */
#include "src/webui/webui_routes.hpp"

#include <functional>
#include <string>

#include "core/base/web_files.hpp"
#include "src/webui/index_page.hpp"
#include "src/webui/static_assets.hpp"

namespace karvo {

namespace {

Response typed(std::string_view content_type, std::string_view body) {
    Response reply;
    reply.set_header("content-type", std::string(content_type));
    // The body is copied into the response, so the reply does not depend on the view's storage.
    reply.body = std::string(body);
    return reply;
}

// `body` runs on each request rather than at registration, so lazily built content such as
// app_script is built at the first GET.
HandlerBinding constant(std::string_view content_type, std::function<std::string_view()> body) {
    return HandlerBinding{
        [content_type, body = std::move(body)](Request&) -> boost::asio::awaitable<Response> {
            co_return typed(content_type, body());
        },
        false, std::nullopt};
}

std::string_view embedded_or_empty(std::string_view path) {
    return core::embedded_web_file(path).value_or("");
}

Response serve_favicon(const Request& request) {
    const auto asset = favicon_asset(request.path);
    // Routes are bound only to listed paths, so this answers 404 for a listed path whose file is
    // not embedded.
    if (!asset) return empty_reply(404);
    Response reply = typed(asset->content_type, asset->bytes);
    reply.set_header("cache-control", std::string(kFaviconCacheControl));
    return reply;
}

Response serve_ui_icon(const Request& request) {
    const auto svg =
        ui_icon(request.param("folder").value_or(""), request.param("file").value_or(""));
    if (!svg) return empty_reply(404);
    return typed("image/svg+xml", *svg);
}

}  // namespace

void add_webui_routes(HandlerMap& handlers, std::shared_ptr<Locked<AppearanceStore>> appearance) {
    constexpr std::string_view kScript = "text/javascript; charset=utf-8";
    constexpr std::string_view kText = "text/plain; charset=utf-8";
    handlers[{"GET", "/"}] = HandlerBinding{
        [store = std::move(appearance)](Request&) -> boost::asio::awaitable<Response> {
            co_return typed("text/html; charset=utf-8", assemble_index_page(store.get()));
        },
        false, std::nullopt};
    handlers[{"GET", "/app.js"}] = constant(kScript, app_script);
    handlers[{"GET", "/app.css"}] = constant("text/css; charset=utf-8", app_style_sheet);
    handlers[{"GET", "/search.js"}] =
        constant(kScript, [] { return embedded_or_empty("search.js"); });
    handlers[{"GET", "/license"}] =
        constant(kText, [] { return embedded_or_empty("legal/license.txt"); });
    handlers[{"GET", "/third-party-notices"}] =
        constant(kText, [] { return embedded_or_empty("legal/third-party-notices.txt"); });
    // One route for each listed path; serve_favicon looks the path up again from the request.
    for (const std::string_view path : favicon_paths()) {
        handlers[{"GET", std::string(path)}] =
            HandlerBinding{[](Request& request) -> boost::asio::awaitable<Response> {
                               co_return serve_favicon(request);
                           },
                           false, std::nullopt};
    }
    handlers[{"GET", "/icons/{folder}/{file}"}] =
        HandlerBinding{[](Request& request) -> boost::asio::awaitable<Response> {
                           co_return serve_ui_icon(request);
                       },
                       false, std::nullopt};
}

}  // namespace karvo
