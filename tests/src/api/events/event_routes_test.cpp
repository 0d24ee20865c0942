/*
 * Drives the /api/events route against a real prepared start state: first by awaiting api_events
 * directly, then over a loopback HTTP server. SetUp prepares the start in a temporary directory.
 * publish pushes a snapshot of a given revision into the snapshot slot, and the route waits for
 * that snapshot before it answers. Events sent on world_events_tx become frames after a ready
 * frame that carries the snapshot's revision.
 */
#include "src/api/events/event_routes.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/app/start_up.hpp"
#include "src/http/server.hpp"
#include "tests/support/temp_dir.hpp"

using namespace karvo;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class EventRoutes : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed start aborts the test with its error text; prepared stays empty until this
        // succeeds, and every test dereferences it.
        auto started = prepare_start(dir.path());
        ASSERT_TRUE(started) << started.error();
        prepared.emplace(std::move(*started));
    }

    void publish(std::uint64_t revision) {
        // Only the revision is set; the world is otherwise empty, and so is the snapshot's second
        // member.
        core::World world;
        world.revision = revision;
        prepared->state.snapshot_slot->publish(
            std::make_shared<const WorldSnapshot>(WorldSnapshot{std::move(world), {}}));
    }

    karvo::testing::TempDir dir;
    std::optional<PreparedStart> prepared;
};

namespace {

std::string state_frame(std::string_view data) {
    return "event: state\ndata: " + std::string(data) + "\n\n";
}

}  // namespace

TEST_F(EventRoutes, SubscribesBeforeTheFirstSnapshotAndSendsReadyFirst) {
    asio::io_context io;
    auto answer =
        asio::co_spawn(io, api_events(prepared->state, std::chrono::hours(1)), asio::use_future);
    // With no snapshot published, 20ms of running leaves the route still suspended, so the future
    // is not ready.
    io.run_for(20ms);
    ASSERT_EQ(answer.wait_for(0s), std::future_status::timeout);
    // A notice sent while the route waits for the world already reaches the stream.
    prepared->state.world_events_tx.send(WorldEvent{3, "entity.upsert", core::EntityId{4}, {}, {}});
    publish(3);
    // A run that returned for lack of work leaves the context stopped, so each further run needs
    // restart first.
    io.restart();
    io.run();
    Response r = answer.get();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "text/event-stream");
    EXPECT_EQ(r.header("cache-control"), "no-cache");
    ASSERT_TRUE(r.stream);

    std::vector<std::string> frames;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            for (int i = 0; i < 3; ++i) {
                auto frame = co_await r.stream->next();
                frames.push_back(frame.value_or("<end>"));
                // The capability event is sent only after the second frame was taken, so the third
                // frame shows that events sent mid-stream also arrive.
                if (i == 1)
                    prepared->state.world_events_tx.send(
                        WorldEvent{4, "capability.presence", {}, core::CapabilityId{9}, {}});
            }
        },
        asio::detached);
    io.restart();
    io.run();
    EXPECT_EQ(frames, (std::vector<std::string>{
                          state_frame(R"({"kind":"ready","revision":3})"),
                          state_frame(R"({"entity_id":"4","kind":"entity.upsert","revision":3})"),
                          state_frame(R"({"capability_id":"9","kind":"capability.presence",)"
                                      R"("revision":4})"),
                      }));
}

TEST_F(EventRoutes, StreamOverLoopback) {
    publish(41);
    HandlerMap handlers;
    add_event_routes(handlers, prepared->state);
    asio::io_context io;
    ServerSetup setup;
    // Port 0 lets the system choose a port; bound carries the actual endpoint the client connects
    // to.
    setup.bind = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
    setup.handlers = std::move(handlers);
    setup.guard_names = guard_names("testbox", std::nullopt);
    setup.address_source = [] { return std::vector<asio::ip::address>{}; };
    auto bound = start_server(io, std::move(setup));
    ASSERT_TRUE(bound) << bound.error();
    // The server runs on its own thread, while the client below uses blocking calls on a separate
    // io_context.
    std::thread server([&] { io.run(); });

    asio::io_context client_io;
    tcp::socket socket(client_io);
    socket.connect(*bound);
    const std::string request =
        "GET /api/events HTTP/1.1\r\nHost: localhost:" + std::to_string(bound->port()) + "\r\n\r\n";
    asio::write(socket, asio::buffer(request));
    std::string received;
    // read_until may read past the delimiter, so only the prefix up to it is returned and the rest
    // stays in received for the next call.
    auto until = [&](std::string_view text) {
        const auto n = asio::read_until(socket, asio::dynamic_buffer(received), text);
        std::string got = received.substr(0, n);
        received.erase(0, n);
        return got;
    };
    EXPECT_TRUE(until("\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(until("\n\n").find(state_frame(R"({"kind":"ready","revision":41})")),
              std::string::npos);
    // One frame per world event, in order.
    prepared->state.world_events_tx.send(
        WorldEvent{42, "entity.merged", core::EntityId{78}, {}, core::EntityId{77}});
    prepared->state.world_events_tx.send(WorldEvent{43, "observation.recorded", {}, {}, {}});
    EXPECT_NE(until("\n\n").find(state_frame(
                  R"({"absorbed_by":"77","entity_id":"78","kind":"entity.merged","revision":42})")),
              std::string::npos);
    EXPECT_NE(until("\n\n").find(state_frame(R"({"kind":"observation.recorded","revision":43})")),
              std::string::npos);

    // Let the session see the client go before stopping, so nothing is left suspended.
    socket.close();
    // Polls for up to 2000 × 5ms = 10s until the session notices the closed socket and drops its
    // receiver.
    for (int i = 0; i < 2000 && prepared->state.world_events_tx.receiver_count() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(prepared->state.world_events_tx.receiver_count(), 0u);
    // The stop comes only after the receiver is gone, then the server thread is joined.
    io.stop();
    server.join();
}
