/*
 * Tests EventStream, a BodyStream that sends a ready frame first, then turns each broadcast
 * receive into a frame through a given function, and sends a keep-alive comment when idle. The
 * first tests pull pieces directly on a local io_context. The others run world_event_stream and
 * start_page_event_stream behind a loopback server and read the chunked body with a blocking
 * client. pull, StreamServer and StreamClient carry the shared setup.
 */
#include "src/http/event_stream.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "src/api/events/world_frames.hpp"
#include "src/http/server.hpp"
#include "src/startpage/start_page_frames.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// Pulls `count` pieces from a stream (nothing marks the end).
std::vector<std::string> pull(asio::io_context& io, BodyStream& stream, int count) {
    std::vector<std::string> pieces;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            for (int i = 0; i < count; ++i) {
                auto piece = co_await stream.next();
                // An empty piece means the stream ended; the loop stops there, so fewer than count
                // pieces may come back.
                pieces.push_back(piece ? *piece : "<end>");
                if (!piece) break;
            }
        },
        asio::detached);
    // Restart is needed because an earlier pull or run leaves the context stopped.
    io.restart();
    io.run();
    return pieces;
}

WorldEvent upsert(std::uint64_t revision) {
    // The entity id equals the revision, so each frame shows which event survived.
    return WorldEvent{revision, "entity.upsert", core::EntityId{revision}, {}, {}};
}

std::string stream_state_frame(std::string_view json_text) {
    return "event: state\ndata: " + std::string(json_text) + "\n\n";
}

}  // namespace

TEST(EventStream, LagThenOldestKeptThenEnd) {
    asio::io_context io;
    // The broadcast sits in an optional so it can be closed by reset below.
    auto sender = std::make_optional(make_broadcast<WorldEvent>(4));
    EventStream<WorldEvent> stream(io.get_executor(), world_ready_frame(9), sender->subscribe(),
                                   &world_event_frame, 1h);
    // Capacity 4 and six sends: revisions 1 and 2 are overwritten, so the receiver first reports a
    // lag, seen as the revision-0 upsert frame, then gets 3, 4, 5 and 6.
    for (std::uint64_t r = 1; r <= 6; ++r) sender->send(upsert(r));
    // Dropping the only sender closes the broadcast; the stream gives ready, the lag frame and
    // four events, then ends, so 7 of the 10 pieces asked for come back.
    sender.reset();  // closed: the stream ends once everything kept was sent

    const auto pieces = pull(io, stream, 10);
    const std::vector<std::string> expected = {
        stream_state_frame(R"({"kind":"ready","revision":9})"),
        stream_state_frame(R"({"kind":"entity.upsert","revision":0})"),
        stream_state_frame(R"({"entity_id":"3","kind":"entity.upsert","revision":3})"),
        stream_state_frame(R"({"entity_id":"4","kind":"entity.upsert","revision":4})"),
        stream_state_frame(R"({"entity_id":"5","kind":"entity.upsert","revision":5})"),
        stream_state_frame(R"({"entity_id":"6","kind":"entity.upsert","revision":6})"),
        "<end>",
    };
    EXPECT_EQ(pieces, expected);
}

TEST(EventStream, StartPageLagSendsNothingAndIdleSendsKeepAlive) {
    asio::io_context io;
    // Capacity 2 with three notices: "pins 1" is lost, and the lag it causes yields no frame.
    auto sender = make_broadcast<StartPageNotice>(2);
    // An idle interval of 20ms means that once nothing is queued, the next piece is a keep-alive.
    EventStream<StartPageNotice> stream(io.get_executor(), start_page_ready_frame(1, 2),
                                        sender.subscribe(), &start_page_notice_frame, 20ms);
    for (const char* notice : {"pins 1", "locale 2", "pins 3"}) sender.send(notice);

    auto pieces = pull(io, stream, 4);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces[0], start_page_ready_frame(1, 2));
    EXPECT_EQ(pieces[1], "event: projection\ndata: {\"kind\":\"locale\",\"revision\":2}\n\n");
    EXPECT_EQ(pieces[2], "event: projection\ndata: {\"kind\":\"pins\",\"revision\":3}\n\n");
    // Nothing more to send: the next piece is the keep-alive comment.
    EXPECT_EQ(pieces[3], ":\n\n");
    // After a keep-alive the stream still delivers later notices.
    sender.send("background 4");
    EXPECT_EQ(pull(io, stream, 1),
              std::vector<std::string>{
                  "event: projection\ndata: {\"kind\":\"background\",\"revision\":4}\n\n"});
}

namespace {

// Serves both event routes on a loopback port: the world stream readies at revision 41, and the
// start page readies at 5 and 6 with a 30ms keep-alive. The handlers capture this, so the object
// must stay where it is built. The destructor stops the context and joins both threads before the
// broadcasts are destroyed.
struct StreamServer {
    asio::io_context io;
    std::vector<std::thread> threads;
    tcp::endpoint endpoint;
    BroadcastSender<WorldEvent> world = make_broadcast<WorldEvent>(64);
    BroadcastSender<StartPageNotice> notices = make_broadcast<StartPageNotice>(16);

    StreamServer() {
        HandlerMap handlers;
        handlers[{"GET", "/api/events"}] = {[this](Request&) -> asio::awaitable<Response> {
                                                co_return world_event_stream(
                                                    co_await asio::this_coro::executor, 41,
                                                    world.subscribe());
                                            },
                                            false, std::nullopt};
        handlers[{"GET", "/api/projections/start-page/events"}] = {
            [this](Request&) -> asio::awaitable<Response> {
                // The notice receiver is created when the request is handled, so only notices sent
                // after that reach this client.
                auto receiver = notices.subscribe();
                co_return start_page_event_stream(co_await asio::this_coro::executor, 5, 6,
                                                  std::move(receiver), 30ms);
            },
            false, std::nullopt};
        ServerSetup setup;
        setup.bind = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
        setup.handlers = std::move(handlers);
        setup.guard_names = guard_names("testbox", std::nullopt);
        setup.address_source = [] { return std::vector<asio::ip::address>{}; };
        auto bound = start_server(io, std::move(setup));
        // A failed bind is recorded and endpoint keeps its default value.
        EXPECT_TRUE(bound) << bound.error();
        if (bound) endpoint = *bound;
        // Two threads run the context, so handlers and sessions may run concurrently.
        for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    }
    ~StreamServer() {
        io.stop();
        for (auto& t : threads) t.join();
    }
};

// A client of one stream: reads on demand up to a given text.
struct StreamClient {
    asio::io_context io;
    tcp::socket socket{io};
    std::string received;

    // Sends a minimal HTTP/1.1 GET whose Host names localhost and the bound port; the response is
    // read later through until.
    StreamClient(const tcp::endpoint& endpoint, std::string_view path) {
        socket.connect(endpoint);
        const std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: localhost:" +
                                    std::to_string(endpoint.port()) + "\r\n\r\n";
        asio::write(socket, asio::buffer(request));
    }
    // Everything received up to and including `text`, which is then dropped from the buffer.
    std::string until(std::string_view text) {
        // Bytes read past text stay in received for the next call.
        const auto n = asio::read_until(socket, asio::dynamic_buffer(received), text);
        std::string got = received.substr(0, n);
        received.erase(0, n);
        return got;
    }
};

}  // namespace

TEST(EventStream, WorldStreamOverLoopback) {
    StreamServer server;
    StreamClient client(server.endpoint, "/api/events");
    const std::string head = client.until("\r\n\r\n");
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_NE(head.find("content-type: text/event-stream\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("cache-control: no-cache\r\n"), std::string::npos) << head;
    // The body has no known length, so it is chunked and no Content-Length is sent.
    EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;

    // The first frame comes at once; then the events in order, each in its own chunk.
    EXPECT_NE(client.until("\n\n").find(stream_state_frame(R"({"kind":"ready","revision":41})")),
              std::string::npos);
    // Both events carry revision 42, and each still gets its own frame, in send order.
    server.world.send(WorldEvent{42, "entity.merged", core::EntityId{78}, {}, core::EntityId{77}});
    server.world.send(WorldEvent{42, "ambiguity.changed", {}, {}, {}});
    EXPECT_NE(client.until("\n\n").find(stream_state_frame(
                  R"({"absorbed_by":"77","entity_id":"78","kind":"entity.merged","revision":42})")),
              std::string::npos);
    EXPECT_NE(client.until("\n\n").find(
                  stream_state_frame(R"({"kind":"ambiguity.changed","revision":42})")),
              std::string::npos);

    // A client that goes away is noticed without waiting for the next frame: its receiver goes.
    EXPECT_EQ(server.world.receiver_count(), 1u);
    client.socket.close();
    // Polls for up to 10s for the server to notice the close on its own; no further event is sent
    // to trigger it.
    for (int i = 0; i < 2000 && server.world.receiver_count() > 0; ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(server.world.receiver_count(), 0u);
}

TEST(EventStream, StartPageStreamOverLoopback) {
    StreamServer server;
    StreamClient client(server.endpoint, "/api/projections/start-page/events");
    client.until("\r\n\r\n");
    EXPECT_NE(
        client.until("\n\n").find("event: projection\ndata: "
                                  R"({"appearance_revision":5,"kind":"ready","locale_revision":6})"
                                  "\n\n"),
        std::string::npos);
    // Idle: keep-alive comments; then a notice.
    EXPECT_NE(client.until("\n\n").find(":\n\n"), std::string::npos);
    server.notices.send("appearance 8");
    std::string frame;
    // More keep-alives may arrive before the notice, so frames without "event:" are skipped.
    do {
        frame = client.until("\n\n");
    } while (frame.find("event:") == std::string::npos);
    EXPECT_NE(frame.find("event: projection\ndata: {\"kind\":\"appearance\",\"revision\":8}\n\n"),
              std::string::npos);
}

}  // namespace karvo
