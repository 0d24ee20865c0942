#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "src/http/handler.hpp"

namespace karvo {

// What routing a method and path gives: the handler with its options and the decoded path
// parameters, or a ready answer (404, 405, or 400 for a parameter that does not decode).
struct RouteMatch {
    const Handler* handler = nullptr;
    RouteOptions options;
    std::vector<std::pair<std::string, std::string>> params;
};
using RouteResult = std::variant<RouteMatch, Response>;

// Paths are matched exactly (no trailing-slash or case folding); a `{name}` segment takes one
// non-empty segment, and at the first position where two patterns differ a literal segment
// beats a parameter, whatever the order of registration. A GET route also answers HEAD.
class Router {
  public:
    // Fails on a malformed pattern or a method added twice to one path.
    std::expected<void, std::string> add(std::string_view method, std::string_view pattern,
                                         Handler handler, RouteOptions options = {});

    RouteResult route(std::string_view method, std::string_view path) const;

    std::size_t path_count() const { return routes_.size(); }
    std::size_t pair_count() const;

  private:
    struct Segment {
        std::string text;  // literal text, or the parameter's name
        bool param = false;
    };
    struct MethodEntry {
        std::string method;
        Handler handler;
        RouteOptions options;
    };
    struct Route {
        std::string pattern;
        std::vector<Segment> segments;
        std::vector<MethodEntry> methods;  // in the order added
    };

    std::vector<Route> routes_;
};

}  // namespace karvo
