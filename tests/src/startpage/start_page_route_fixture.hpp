/*
 * Test fixture that builds the whole application over a temporary data directory and calls its
 * route handlers directly. SetUp runs prepare_start and binds every handler from the resulting
 * state. call builds a Request, looks up the handler by method and route pattern, and drives its
 * coroutine to completion on a private io_context. TearDown releases the prepared start and then
 * resets the process-wide service catalog and policy, so the next test starts fresh.
 */
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/json_text.hpp"
#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "src/app/app_routes.hpp"
#include "src/app/start_up.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo::testing {

// A prepared start over a fresh data directory with every route bound; requests run the
// bound handler as the server would, after its guard.
class StartPageRouteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto prepared = prepare_start(dir.path());
        ASSERT_TRUE(prepared) << prepared.error();
        prepared_ = std::make_unique<PreparedStart>(std::move(*prepared));
        handlers = app_handlers(state());
    }
    void TearDown() override {
        prepared_.reset();
        core::reset_service_catalog_for_tests();
        core::reset_service_policy_for_tests();
    }
    const AppState& state() const { return prepared_->state; }

    struct Call {
        std::string method;
        std::string pattern;
        std::string body = {};
        std::string content_type = "application/json";
        std::vector<std::pair<std::string, std::string>> params = {};
        std::vector<HttpHeader> headers = {};
    };

    Response call(Call c) {
        Request request;
        request.method = c.method;
        // The path is the route pattern itself; path parameters are supplied through params
        // instead of being parsed from it.
        request.path = c.pattern;
        request.body = std::move(c.body);
        request.headers = std::move(c.headers);
        // The content-type header goes after any caller headers; an empty content_type leaves it
        // out.
        if (!c.content_type.empty()) request.headers.push_back({"content-type", c.content_type});
        request.params = std::move(c.params);
        boost::asio::io_context io;
        // at throws std::out_of_range when no handler is bound for that method and pattern.
        auto answer = boost::asio::co_spawn(io, handlers.at({c.method, c.pattern}).handler(request),
                                            boost::asio::use_future);
        io.run();
        // get rethrows any exception the handler coroutine ended with.
        return answer.get();
    }

    static JsonValue json(const Response& r) { return JsonValue::parse(r.body); }

    TempDir dir;
    HandlerMap handlers;

  private:
    std::unique_ptr<PreparedStart> prepared_;
};

inline constexpr const char* kStartPage = "/api/projections/start-page";

inline std::string start_page(std::string_view rest) {
    return std::string(kStartPage) + std::string(rest);
}

}  // namespace karvo::testing
