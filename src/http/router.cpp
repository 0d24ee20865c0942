/*
 * Matches request methods and paths to handlers. Router keeps one Route per distinct pattern text,
 * holding its parsed segments and, in the order added, the methods registered on it. add parses a
 * pattern the first time it is seen and appends the method to that route. route splits the request
 * path and keeps the most literal pattern with the same segment count. It then picks the method
 * entry or builds a 405 with an Allow header, and percent-decodes the parameter segments last.
 */
#include "src/http/router.hpp"

#include <algorithm>

#include "src/http/error_replies.hpp"
#include "src/http/request_fields.hpp"

namespace karvo {

namespace {

// Drops one leading "/" and then splits on every "/", keeping empty pieces. For example, "/a//b/"
// gives "a", "", "b", "", and both "/" and "" give a single empty piece.
std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> out;
    if (!path.empty() && path.front() == '/') path.remove_prefix(1);
    for (;;) {
        const auto slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

// Joins with a bare comma, for example "GET,HEAD,PUT".
std::string allow_text(const std::vector<std::string>& methods) {
    std::string out;
    for (const auto& m : methods) {
        if (!out.empty()) out += ",";
        out += m;
    }
    return out;
}

}  // namespace

std::expected<void, std::string> Router::add(std::string_view method, std::string_view pattern,
                                             Handler handler, RouteOptions options) {
    if (pattern.empty() || pattern.front() != '/')
        return std::unexpected("route pattern must begin with \"/\": " + std::string(pattern));
    // HEAD cannot be registered because route() serves HEAD from the GET entry.
    if (method.empty() || method == "HEAD")
        return std::unexpected("route method must be named and not HEAD: " + std::string(pattern));

    // Looks up the exact pattern text, so a second method on the same path joins the existing
    // route instead of adding one.
    auto it = std::find_if(routes_.begin(), routes_.end(),
                           [&](const Route& r) { return r.pattern == pattern; });
    if (it == routes_.end()) {
        Route route;
        route.pattern = std::string(pattern);
        for (auto seg : split_path(pattern)) {
            // A parameter needs a name of at least one character. "{}" is not a parameter, and
            // because it contains braces it is rejected as malformed, as is a segment like "a{b}".
            const bool param = seg.size() > 2 && seg.front() == '{' && seg.back() == '}';
            if (!param && (seg.find('{') != std::string_view::npos ||
                           seg.find('}') != std::string_view::npos))
                return std::unexpected("malformed route segment: " + std::string(pattern));
            route.segments.push_back(
                {std::string(param ? seg.substr(1, seg.size() - 2) : seg), param});
        }
        routes_.push_back(std::move(route));
        it = routes_.end() - 1;
    }
    // A method may appear only once per pattern; the route is left with the entry it already has.
    for (const auto& m : it->methods)
        if (m.method == method)
            return std::unexpected("route added twice: " + std::string(method) + " " +
                                   std::string(pattern));
    it->methods.push_back({std::string(method), std::move(handler), options});
    return {};
}

std::size_t Router::pair_count() const {
    std::size_t n = 0;
    for (const auto& r : routes_) n += r.methods.size();
    return n;
}

RouteResult Router::route(std::string_view method, std::string_view path) const {
    const auto parts = split_path(path);
    const Route* best = nullptr;
    for (const auto& r : routes_) {
        // Segment counts must be equal, so "/api/tips/" (three pieces, the last empty) never
        // matches "/api/tips".
        if (r.segments.size() != parts.size()) continue;
        bool fits = true;
        for (std::size_t i = 0; i < parts.size() && fits; ++i) {
            const auto& seg = r.segments[i];
            // A parameter takes any non-empty piece before decoding, so "/api/bookmarks//open"
            // matches nothing.
            fits = seg.param ? !parts[i].empty() : seg.text == parts[i];
        }
        if (!fits) continue;
        if (best == nullptr) {
            best = &r;
            continue;
        }
        // At the first position where the two differ, the literal segment wins.
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Example: for the path "/api/bookmarks/inspect", both "/api/bookmarks/inspect" and
            // "/api/bookmarks/{id}" fit. At index 2 one is literal, so the literal pattern is kept
            // whichever was added first.
            if (best->segments[i].param == r.segments[i].param) continue;
            if (!r.segments[i].param) best = &r;
            break;
        }
    }
    // A 404 depends only on the path; the method is not considered until a pattern fits.
    if (best == nullptr) return empty_reply(404);

    const MethodEntry* entry = nullptr;
    for (const auto& m : best->methods) {
        // The first entry in registration order wins. A HEAD request uses the GET entry.
        if (m.method == method || (method == "HEAD" && m.method == "GET")) {
            entry = &m;
            break;
        }
    }
    // The 405 lists the route's methods in the order added, with HEAD right after GET. GET then
    // PUT gives "GET,HEAD,PUT".
    if (entry == nullptr) {
        std::vector<std::string> allowed;
        for (const auto& m : best->methods) {
            allowed.push_back(m.method);
            if (m.method == "GET") allowed.push_back("HEAD");
        }
        Response r = empty_reply(405);
        r.set_header("allow", allow_text(allowed));
        return r;
    }

    // The handler pointer points into routes_, so it stays valid only while the Router is alive
    // and no further route is added.
    RouteMatch match{&entry->handler, entry->options, {}};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const auto& seg = best->segments[i];
        if (!seg.param) continue;
        // Parameters are decoded only after a method matched, so a badly encoded parameter on a
        // wrong method still gets the 405. A failed decode gives the invalid_url_reply answer
        // instead of a match.
        auto decoded = percent_decode_utf8(parts[i]);
        if (!decoded) return invalid_url_reply(decoded.error());
        match.params.emplace_back(seg.text, std::move(*decoded));
    }
    return match;
}

}  // namespace karvo
