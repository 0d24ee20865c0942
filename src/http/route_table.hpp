#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "src/http/handler.hpp"
#include "src/http/router.hpp"

namespace karvo {

// One method and path of the service, with the largest body the route may take.
struct RouteSpec {
    std::string_view method;
    std::string_view path;
    std::size_t body_limit = kDefaultBodyLimit;
};

// Every route of the service in the order of registration.
std::span<const RouteSpec> route_table();

// A handler for one route of the table. A route that reads its body says so and may lower
// the table's limit (never raise it).
struct HandlerBinding {
    Handler handler;
    bool reads_body = false;
    std::optional<std::size_t> body_limit;
};
// Keyed by (method, path pattern) as the table spells them.
using HandlerMap = std::map<std::pair<std::string, std::string>, HandlerBinding>;

// The router over the whole table; routes without a binding answer 501
// {"error":"not implemented"}. Fails on a binding that names no route of the table.
std::expected<Router, std::string> build_router(HandlerMap handlers);

}  // namespace karvo
