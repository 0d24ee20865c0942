/*
 * Starts the app from a prepared start in a temporary directory, swaps in a fake resolver that
 * knows no names, runs the world actor on its own `io_context` thread, and builds the route
 * handler map from the resulting state. Tests reach a handler through `call`, which runs the
 * handler's coroutine on a private `io_context` and waits for its response. `TearDown` stops and
 * joins the actor thread before it releases the state and the prepared start, then resets the
 * process-wide service catalog and policy.
 */
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json/json_text.hpp"
#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "src/actor/world_actor.hpp"
#include "src/app/app_routes.hpp"
#include "src/app/start_up.hpp"
#include "tests/src/fetch/fake_resolver.hpp"
#include "tests/support/eventually.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo::testing {

// A prepared start whose real world actor runs on a thread of its own, with every route
// bound; requests run the bound handler as the server would, after its guard.
class EntryRouteTest : public ::testing::Test {
  protected:
    // The resolver is swapped before `app_handlers(state)` runs, so the handler map is built from
    // the state that already holds the fake resolver.
    void SetUp() override {
        auto prepared = prepare_start(dir.path());
        ASSERT_TRUE(prepared) << prepared.error();
        prepared_ = std::make_unique<PreparedStart>(std::move(*prepared));
        state = prepared_->state;
        // Names never go to a real resolver: those the fake does not know fail at once.
        state.fetch_ctx.resolver =
            std::make_shared<FakeResolver>(std::map<std::string, FakeResolver::Answer>{});
        // `world_rx` is moved into the actor, so the actor is the only reader of the world
        // channel; the events sender and the snapshot slot are passed along as well.
        auto& channels = prepared_->channels;
        boost::asio::co_spawn(
            boost::asio::make_strand(actor_io_),
            world_actor(std::move(prepared_->world_store), std::move(channels.world_rx),
                        channels.world_events_tx, channels.snapshot_slot),
            boost::asio::detached);
        // `actor_io_` does not return from `run` while `work_` holds its guard, so the thread
        // stays alive between messages until `TearDown`.
        actor_thread_ = std::thread([this] { actor_io_.run(); });
        handlers = app_handlers(state);
    }
    // The actor is stopped and joined first, so no actor code is still running when the state,
    // handlers and prepared start are released below.
    void TearDown() override {
        work_.reset();
        actor_io_.stop();
        if (actor_thread_.joinable()) actor_thread_.join();
        state = {};
        handlers.clear();
        prepared_.reset();
        core::reset_service_catalog_for_tests();
        core::reset_service_policy_for_tests();
    }

    // `path` holds the route pattern itself, not a concrete URL, and the id reaches the handler
    // only through the `"id"` param. `handlers.at` throws `std::out_of_range` for an unbound
    // method and pattern pair. `io.run()` returns once the handler coroutine finishes, and `get()`
    // rethrows anything the handler threw.
    Response call(std::string method, std::string pattern, std::string body = "",
                  std::optional<std::string> id = std::nullopt) {
        Request request;
        request.method = method;
        request.path = pattern;
        request.body = std::move(body);
        request.headers.push_back({"content-type", "application/json"});
        if (id) request.params.emplace_back("id", *id);
        boost::asio::io_context io;
        auto answer = boost::asio::co_spawn(io, handlers.at({method, pattern}).handler(request),
                                            boost::asio::use_future);
        io.run();
        return answer.get();
    }
    Response create(std::string body) {
        return call("POST", "/api/manual-entries", std::move(body));
    }
    Response edit(std::string id, std::string body) {
        return call("PUT", "/api/manual-entries/{id}", std::move(body), std::move(id));
    }
    Response remove(std::string id) {
        return call("DELETE", "/api/manual-entries/{id}", "", std::move(id));
    }

    static JsonValue json(const Response& r) { return JsonValue::parse(r.body); }

    TempDir dir;
    AppState state;
    HandlerMap handlers;

  private:
    std::unique_ptr<PreparedStart> prepared_;
    boost::asio::io_context actor_io_;
    // Kept in an optional so `TearDown` can drop the guard. It is declared after `actor_io_`, so
    // the guard is built only once that context exists.
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{
        boost::asio::make_work_guard(actor_io_)};
    std::thread actor_thread_;
};

}  // namespace karvo::testing
