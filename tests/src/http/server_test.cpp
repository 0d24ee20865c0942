/*
 * Runs the server end to end over loopback sockets. LoopbackServer starts it on a random port with
 * the given handlers and two threads. exchange writes raw bytes, shuts its sending side and reads
 * to EOF, and status_of and body_of take the reply apart. The tests cover the guard, routing,
 * HEAD, shared and streamed bodies, body limits and 100-continue, keep-alive over several
 * requests, a handler awaiting a snapshot, and the bind error text.
 */
#include "src/http/server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "src/async/snapshot_slot.hpp"
#include "src/http/body_stream.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/event_stream.hpp"
#include "src/http/json_reply.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct LoopbackServer {
    asio::io_context io;
    std::vector<std::thread> threads;
    tcp::endpoint endpoint;

    explicit LoopbackServer(HandlerMap handlers) {
        ServerSetup setup;
        setup.bind = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
        setup.handlers = std::move(handlers);
        setup.guard_names = guard_names("testbox", std::nullopt);
        setup.address_source = [] {
            return std::vector<asio::ip::address>{asio::ip::make_address("127.0.0.2")};
        };
        auto bound = start_server(io, std::move(setup));
        EXPECT_TRUE(bound) << bound.error();
        if (bound) endpoint = *bound;
        for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    }
    ~LoopbackServer() {
        io.stop();
        for (auto& t : threads) t.join();
    }

    std::string host() const { return "localhost:" + std::to_string(endpoint.port()); }

    // Sends raw bytes and reads until the server closes the connection.
    std::string exchange(const std::string& raw) const {
        asio::io_context client;
        tcp::socket socket(client);
        socket.connect(endpoint);
        std::string out;
        boost::system::error_code ec;
        asio::write(socket, asio::buffer(raw), ec);
        // Shutting the send side ends the request stream. The read then collects every reply until
        // the server closes.
        socket.shutdown(tcp::socket::shutdown_send, ec);
        asio::read(socket, asio::dynamic_buffer(out), ec);
        return out;
    }

    // Adds Connection: close so the server ends the connection after one answer.
    std::string get(const std::string& method, const std::string& path,
                    const std::string& extra = "") const {
        return exchange(method + " " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra +
                        "Connection: close\r\n\r\n");
    }
};

// Reads the three status digits after the version. A reply shorter than a status line gives 0.
int status_of(const std::string& reply) {
    return reply.size() >= 12 ? std::stoi(reply.substr(9, 3)) : 0;
}
std::string body_of(const std::string& reply) {
    const auto end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

Handler text_handler(std::string text) {
    return [text](Request&) -> asio::awaitable<Response> { co_return text_reply(200, text); };
}

// A route in the table with no handler gets a 501 JSON answer. Routing misses give 404 or 405 with
// empty bodies, and a bad Host is refused before routing.
TEST(HttpServer, GuardRoutingPlaceholdersAndHead) {
    HandlerMap handlers;
    handlers[{"GET", "/app.js"}] = {text_handler("console.log(1);"), false, std::nullopt};
    handlers[{"GET", "/api/entities/{id}"}] = {
        [](Request& r) -> asio::awaitable<Response> {
            co_return text_reply(200, std::string(*r.param("id")) + " from " + r.peer.ip);
        },
        false, std::nullopt};
    LoopbackServer server(std::move(handlers));

    // The guard answers before routing, so an unknown path under a bad Host gets 421, not 404.
    const std::string bad_host =
        server.exchange("GET /nowhere HTTP/1.1\r\nHost: example.com\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status_of(bad_host), 421);
    EXPECT_EQ(body_of(bad_host), "Misdirected Request");

    const std::string missing = server.get("GET", "/nowhere");
    EXPECT_EQ(status_of(missing), 404);
    EXPECT_EQ(body_of(missing), "");

    const std::string wrong = server.get("GET", "/api/icons/assignments");
    EXPECT_EQ(status_of(wrong), 405);
    EXPECT_NE(wrong.find("allow: PUT\r\n"), std::string::npos) << wrong;

    // /api/state is in the table but has no handler here, so it gets the placeholder answer.
    const std::string placeholder = server.get("GET", "/api/state");
    EXPECT_EQ(status_of(placeholder), 501);
    EXPECT_EQ(body_of(placeholder), R"({"error":"not implemented"})");

    const std::string get = server.get("GET", "/app.js");
    // HEAD is served from the GET route. It sends no body, yet Content-Length still counts the 15
    // bytes that GET sends.
    const std::string head = server.get("HEAD", "/app.js");
    EXPECT_EQ(status_of(head), 200);
    EXPECT_EQ(body_of(get), "console.log(1);");
    EXPECT_EQ(body_of(head), "");
    EXPECT_NE(head.find("Content-Length: 15\r\n"), std::string::npos) << head;

    // The path parameter arrives percent-decoded, and the peer address is the client's loopback
    // address.
    EXPECT_EQ(body_of(server.get("GET", "/api/entities/a%20b")), "a b from 127.0.0.1");
    // A segment that decodes to invalid UTF-8 reaches no handler and is answered with 400.
    EXPECT_EQ(status_of(server.get("GET", "/api/entities/%FF")), 400);
}

// A kept answer's bytes go out whole after the head, followed by the request's own tail, and
// stay as they were for the next request.
TEST(HttpServer, SharedBodyBytesAreSentWholeAndKept) {
    auto kept = std::make_shared<const std::string>(300'000, 'k');  // more than one write
    HandlerMap handlers;
    // The first route sends the shared bytes with a tail after them; the second sends them alone.
    handlers[{"GET", "/api/state"}] = {[kept](Request&) -> asio::awaitable<Response> {
                                           co_return shared_json_reply(200, kept, ",tail}");
                                       },
                                       false, std::nullopt};
    handlers[{"GET", "/api/entities"}] = {
        [kept](Request&) -> asio::awaitable<Response> { co_return shared_json_reply(200, kept); },
        false, std::nullopt};
    LoopbackServer server(std::move(handlers));

    // Two rounds show that sending neither consumes nor changes the shared string.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(body_of(server.get("GET", "/api/state")), *kept + ",tail}");
        EXPECT_EQ(body_of(server.get("GET", "/api/entities")), *kept);
    }
    const std::string head = server.get("HEAD", "/api/state");
    EXPECT_EQ(body_of(head), "");
    // 300000 shared bytes plus the 6-byte ",tail}" gives 300006.
    EXPECT_NE(head.find("Content-Length: 300006\r\n"), std::string::npos) << head;
    EXPECT_EQ(*kept, std::string(300'000, 'k'));
}

// A streamed answer whose pieces are all there at once: the whole run in one write.
class ReadyPieces final : public BodyStream {
  public:
    explicit ReadyPieces(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}
    asio::awaitable<std::optional<std::string>> next() override { co_return next_ready(); }
    // Hands out the pieces in order and then nullopt for good. next wraps the same call, so both
    // ways of reading agree.
    std::optional<std::string> next_ready() override {
        if (next_ == pieces_.size()) return std::nullopt;
        return pieces_[next_++];
    }

  private:
    std::vector<std::string> pieces_;
    std::size_t next_ = 0;
};

// Far more than the socket buffers take at once, so most of it waits for the client to read:
// every piece still arrives whole and in order, chunked on HTTP/1.1, up to the close on 1.0.
TEST(HttpServer, StreamedPiecesBeyondTheSocketBuffersArriveWholeAndInOrder) {
    std::vector<std::string> pieces;
    // 64 pieces of 256 KiB each, their letters cycling through the alphabet, so a piece out of
    // order or cut short changes the bytes.
    for (int i = 0; i < 64; ++i) pieces.emplace_back(256 * 1024, static_cast<char>('a' + i % 26));
    HandlerMap handlers;
    // pieces is captured by reference. The handler only runs while this test still holds the
    // vector.
    handlers[{"GET", "/api/events"}] = {[&pieces](Request&) -> asio::awaitable<Response> {
                                            co_return event_stream_reply(
                                                std::make_shared<ReadyPieces>(pieces));
                                        },
                                        false, std::nullopt};
    LoopbackServer server(std::move(handlers));

    // The expected HTTP/1.1 body is each piece as a chunk with its size in hex, ended by the zero
    // chunk. HTTP/1.0 gets the raw pieces and the close marks the end.
    std::ostringstream chunked;
    std::string plain;
    for (const std::string& piece : pieces) {
        chunked << std::hex << piece.size() << "\r\n" << piece << "\r\n";
        plain += piece;
    }
    chunked << "0\r\n\r\n";
    for (const auto& [version, expected] :
         {std::pair<std::string, std::string>{"1.1", chunked.str()}, {"1.0", plain}}) {
        // Reads without shutting its side: a client that hangs up ends a stream at once.
        asio::io_context client;
        tcp::socket socket(client);
        socket.connect(server.endpoint);
        asio::write(socket, asio::buffer("GET /api/events HTTP/" + version + "\r\nHost: " +
                                         server.host() + "\r\nConnection: close\r\n\r\n"));
        std::string reply;
        boost::system::error_code ec;
        asio::read(socket, asio::dynamic_buffer(reply), ec);
        // EOF shows the server closed after the last piece; the read did not fail.
        EXPECT_EQ(ec, asio::error::eof) << version;
        const std::string body = body_of(reply);
        EXPECT_EQ(body.size(), expected.size()) << version;
        // Compared with == so a failure does not print several megabytes.
        EXPECT_TRUE(body == expected) << version;
    }
}

// The image and policy routes set no limit of their own. 3000000 bytes pass on the image route but
// get 413 on policies, and 2097152 bytes still pass there.
TEST(HttpServer, BodyLimitsPerRoute) {
    auto size_handler = [](Request& r) -> asio::awaitable<Response> {
        co_return text_reply(200, std::to_string(r.body.size()));
    };
    HandlerMap handlers;
    handlers[{"PUT", "/api/projections/start-page/background/image"}] = {size_handler, true,
                                                                         std::nullopt};
    handlers[{"PUT", "/api/policies"}] = {size_handler, true, std::nullopt};
    handlers[{"POST", "/api/launches"}] = {size_handler, true, 10};
    LoopbackServer server(std::move(handlers));

    const auto put = [&](const std::string& path, const std::string& type, std::size_t size,
                         const std::string& expect = "") {
        return server.exchange("PUT " + path + " HTTP/1.1\r\nHost: " + server.host() +
                               "\r\nX-Karvo-Request: 1\r\nContent-Type: " + type +
                               "\r\nContent-Length: " + std::to_string(size) + "\r\n" + expect +
                               "Connection: close\r\n\r\n" + std::string(size, 'x'));
    };
    const std::string image =
        put("/api/projections/start-page/background/image", "image/png", 3'000'000);
    EXPECT_EQ(status_of(image), 200);
    EXPECT_EQ(body_of(image), "3000000");

    const std::string policies = put("/api/policies", "application/json", 3'000'000);
    EXPECT_EQ(status_of(policies), 413);
    EXPECT_EQ(body_of(policies), "Failed to buffer the request body: length limit exceeded");
    EXPECT_EQ(body_of(put("/api/policies", "application/json", 2'097'152)), "2097152");

    // With Expect: 100-continue, the interim 100 Continue comes first and the final 200 follows on
    // the same connection.
    const std::string continued =
        put("/api/policies", "application/json", 5, "Expect: 100-continue\r\n");
    EXPECT_TRUE(continued.starts_with("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200")) << continued;

    // A chunked body over the handler's own lower limit.
    const std::string chunked = server.exchange(
        "POST /api/launches HTTP/1.1\r\nHost: " + server.host() +
        "\r\nX-Karvo-Request: 1\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n6\r\n{\"a\":1\r\n6\r\n,\"b\":2\r\n0\r\n\r\n");
    EXPECT_EQ(status_of(chunked), 413);
}

// Three pipelined requests on one connection. The two HTTP/1.1 ones are answered and kept alive,
// then the HTTP/1.0 one is answered and the server closes.
TEST(HttpServer, KeepAliveAndHttp2Preface) {
    LoopbackServer server({});
    const std::string request = "GET /nowhere HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n";
    const std::string last = "GET /nowhere HTTP/1.0\r\nHost: " + server.host() + "\r\n\r\n";
    const std::string replies = server.exchange(request + request + last);
    EXPECT_TRUE(replies.starts_with("HTTP/1.1 404"));
    EXPECT_NE(replies.find("HTTP/1.1 404", 12), std::string::npos);
    EXPECT_NE(replies.find("HTTP/1.0 404"), std::string::npos);

    // An HTTP/2 connection preface gets no bytes back at all, only the close.
    EXPECT_EQ(server.exchange("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"), "");
}

// The handler awaits the slot, and the publisher thread may publish before or after the request
// arrives. Either way the answer carries 7.
TEST(HttpServer, HandlerWaitsForFirstSnapshot) {
    auto slot = std::make_shared<SnapshotSlot<int>>();
    HandlerMap handlers;
    handlers[{"GET", "/api/state"}] = {
        [slot](Request&) -> asio::awaitable<Response> {
            auto snap = co_await slot->current();
            co_return json_reply(200, JsonValue{{"revision", *snap}});
        },
        false, std::nullopt};
    LoopbackServer server(std::move(handlers));
    std::thread publisher([&] { slot->publish(std::make_shared<const int>(7)); });
    EXPECT_EQ(body_of(server.get("GET", "/api/state")), R"({"revision":7})");
    publisher.join();
}

TEST(HttpServer, BindFailureNamesTheAddress) {
    asio::io_context io;
    auto first = bind_listener(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    ASSERT_TRUE(first);
    // The second listener asks for the exact port the first one holds, so binding fails, and the
    // error starts with listen and the address.
    auto second = bind_listener(io, first->local_endpoint());
    ASSERT_FALSE(second);
    EXPECT_TRUE(second.error().starts_with("listen 127.0.0.1:")) << second.error();
}

}  // namespace
}  // namespace karvo
