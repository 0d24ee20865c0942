/*
 * Checks the router built from the route table, and the helpers that read query and path fields.
 * build_router({}) succeeds with no handlers given, but fails when a handler names a route the
 * table lacks. route returns either a RouteMatch with percent-decoded parameters or an
 * empty-bodied Response. The field helpers return a value, or a 400 Response whose text says what
 * went wrong.
 */
#include "src/http/router.hpp"

#include <gtest/gtest.h>

#include <set>

#include "src/http/request_fields.hpp"
#include "src/http/route_table.hpp"

namespace karvo {
namespace {

TEST(RouteTable, HoldsEveryPathAndMethod) {
    auto router = build_router({});
    ASSERT_TRUE(router);
    // The table has 72 distinct paths carrying 89 method-path pairs, and counting unique pairs
    // shows none is listed twice.
    EXPECT_EQ(router->path_count(), 72u);
    EXPECT_EQ(router->pair_count(), 89u);
    std::set<std::pair<std::string_view, std::string_view>> unique;
    for (const auto& r : route_table()) unique.insert({r.method, r.path});
    EXPECT_EQ(unique.size(), 89u);

    // A handler for a route outside the table makes the whole build fail.
    HandlerMap stray;
    stray[{"GET", "/api/nothing"}] = {};
    EXPECT_FALSE(build_router(std::move(stray)));
}

// Matching is exact and case-sensitive, with no slack for a trailing slash. HEAD is answered
// wherever GET is. A wrong method on a known path gives 405 with an allow list in the table's
// order. A parameter segment never matches an empty segment.
TEST(RouteTable, MatchingRules) {
    auto router = build_router({});
    ASSERT_TRUE(router);
    struct Case {
        const char* method;
        const char* path;
        int status;  // 0: routed to a handler
        const char* allow;
    };
    const Case cases[] = {
        {"GET", "/api/state", 0, nullptr},
        {"HEAD", "/app.js", 0, nullptr},
        {"GET", "/api/state/", 404, nullptr},
        {"GET", "/API/state", 404, nullptr},
        {"GET", "/favicon.png", 404, nullptr},
        {"GET", "/site.webmanifest", 0, nullptr},
        {"GET", "/api/icons/assignments", 405, "PUT"},
        {"GET", "/api/icons/abc", 0, nullptr},
        {"OPTIONS", "/api/state", 405, "GET,HEAD"},
        {"DELETE", "/api/projections/start-page/background", 405, "GET,HEAD,PUT"},
        {"POST", "/api/candidates/sweep", 0, nullptr},
        {"GET", "/api/candidates/sweep", 405, "POST,DELETE"},
        {"GET", "/api/entities//", 404, nullptr},
        {"GET", "/icons/a/b", 0, nullptr},
        {"GET", "/icons/a", 404, nullptr},
    };
    for (const auto& c : cases) {
        auto routed = router->route(c.method, c.path);
        const auto* answer = std::get_if<Response>(&routed);
        EXPECT_EQ(answer ? answer->status : 0, c.status) << c.method << " " << c.path;
        if (answer) {
            EXPECT_TRUE(answer->body.empty());
            EXPECT_EQ(answer->header("allow"),
                      c.allow ? std::optional<std::string_view>(c.allow) : std::nullopt);
        }
    }
}

// On /a/b/x both routes fit. The literal b wins over {id} at the second segment, so the second
// route matches with id = x. Adding the same method and pattern again returns false.
TEST(RouteTable, LiteralSegmentBeatsParameterAndParametersDecode) {
    Router router;
    int hit = 0;
    auto handler = [&hit](int n) {
        return [&hit, n](Request&) -> boost::asio::awaitable<Response> {
            hit = n;
            co_return empty_reply(200);
        };
    };
    ASSERT_TRUE(router.add("GET", "/a/{id}/x", handler(1)));
    ASSERT_TRUE(router.add("GET", "/a/b/{id}", handler(2)));
    EXPECT_FALSE(router.add("GET", "/a/b/{id}", handler(3)));
    auto routed = router.route("GET", "/a/b/x");
    ASSERT_TRUE(std::holds_alternative<RouteMatch>(routed));
    EXPECT_EQ(std::get<RouteMatch>(routed).params,
              (std::vector<std::pair<std::string, std::string>>{{"id", "x"}}));

    // Segments are split before they are decoded, so %2F becomes a slash inside the value, and the
    // malformed %zz stays as written.
    routed = router.route("GET", "/a/caf%C3%A9%2F%zz/x");
    ASSERT_TRUE(std::holds_alternative<RouteMatch>(routed));
    EXPECT_EQ(std::get<RouteMatch>(routed).params.at(0).second, "café/%zz");

    // A decoded segment that is not valid UTF-8 gives a 400 answer, not a routing miss.
    routed = router.route("GET", "/a/%FF/x");
    ASSERT_TRUE(std::holds_alternative<Response>(routed));
    EXPECT_EQ(std::get<Response>(routed).status, 400);
    EXPECT_TRUE(std::get<Response>(routed).body.starts_with("Invalid URL: "));
}

TEST(RequestFields, QueryAndTypedParameters) {
    // + becomes a space, a key with no = gets an empty value and the empty pair between && is
    // skipped. A bad escape stays as text, invalid UTF-8 becomes the replacement character, and =v
    // gives an empty key.
    EXPECT_EQ(parse_query("q=a+b%20c&&x&n=%zz&e=%FF&=v"),
              (std::vector<std::pair<std::string, std::string>>{
                  {"q", "a b c"}, {"x", ""}, {"n", "%zz"}, {"e", "\xEF\xBF\xBD"}, {"", "v"}}));

    Request r;
    r.query = "q=nas&q=tv&lang=zh";
    EXPECT_EQ(query_field(r, "lang"), "zh");
    // A repeated key is an error for the single-value accessor; it does not pick one of the
    // values.
    auto twice = query_field(r, "q");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.error().status, 400);
    EXPECT_EQ(twice.error().body, "Failed to deserialize query string: duplicate field `q`");
    auto missing = query_field(r, "limit");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().body, "Failed to deserialize query string: missing field `limit`");
    // An absent key is a success holding an empty optional, not an error.
    auto absent = optional_query_field(r, "limit");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);

    // The id is the largest unsigned 128-bit value, as the comparison with ~0 confirms, so parsing
    // must reach it without overflow.
    r.params = {{"id", "340282366920938463463374607431768211455"}, {"n", "-12"}, {"bad", "1x"}};
    EXPECT_EQ(path_param_u128(r, "id"), ~static_cast<core::u128>(0));
    EXPECT_EQ(path_param_i64(r, "n"), -12);
    // The u128 parser refuses a minus sign as well as trailing text, and both answers start with
    // Invalid URL.
    for (const char* name : {"bad", "n"}) {
        auto value = path_param_u128(r, name);
        ASSERT_FALSE(value) << name;
        EXPECT_TRUE(value.error().body.starts_with("Invalid URL: ")) << name;
    }
    EXPECT_FALSE(path_param_i64(r, "bad"));
}

}  // namespace
}  // namespace karvo
