#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <memory>
#include <optional>
#include <string>

#include "core/policy/service_catalog.hpp"
#include "core/policy/service_policy.hpp"
#include "src/app/start_up.hpp"
#include "src/http/route_table.hpp"
#include "tests/src/api/manual/fake_world_actor.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo::testing {

// A prepared start whose world channel a fake actor answers; routes run as the server runs
// them.
class WorldRouteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto prepared = prepare_start(dir.path());
        ASSERT_TRUE(prepared) << prepared.error();
        prepared_.emplace(std::move(*prepared));
        state = prepared_->state;
    }
    void TearDown() override {
        actor.reset();
        core::reset_service_catalog_for_tests();
        core::reset_service_policy_for_tests();
    }

    // Starts the fake on `world`; call before binding routes.
    void start_actor(core::World world = {}) {
        actor =
            std::make_unique<FakeWorldActor>(std::move(prepared_->channels.world_rx),
                                             state.world_tx, state.snapshot_slot, std::move(world));
    }

    // A world channel whose receiver is gone.
    static ChannelSender<WorldMessage> closed_channel() {
        auto channel = make_channel<WorldMessage>();
        return channel.sender;
    }

    // POSTs to the route bound for `pattern`; `id` fills the path parameter of that name.
    static Response post(const HandlerMap& handlers, const std::string& pattern,
                         std::string body = "", std::optional<std::string> id = std::nullopt) {
        Request request;
        request.method = "POST";
        request.path = pattern;
        request.body = std::move(body);
        request.headers.push_back({"content-type", "application/json"});
        if (id) request.params.emplace_back("id", *id);
        boost::asio::io_context io;
        auto answer = boost::asio::co_spawn(io, handlers.at({"POST", pattern}).handler(request),
                                            boost::asio::use_future);
        io.run();
        return answer.get();
    }

    TempDir dir;
    AppState state;
    std::unique_ptr<FakeWorldActor> actor;

  private:
    std::optional<PreparedStart> prepared_;
};

}  // namespace karvo::testing
