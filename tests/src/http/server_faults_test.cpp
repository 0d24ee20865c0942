// The server against clients that are slow, silent or malformed on purpose.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <thread>

#include "src/http/server.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using std::chrono::milliseconds;

// Starts a real server on a random loopback port with two routes and runs it on two threads. The
// destructor stops the context and joins the threads, so each test gets its own server.
struct FaultServer {
    asio::io_context io;
    std::vector<std::thread> threads;
    tcp::endpoint endpoint;

    explicit FaultServer(ConnectionLimits limits = {}) {
        HandlerMap handlers;
        // The POST handler answers with its body length. Its last field, 64, is the per-route body
        // limit the chunked rows below run into.
        handlers[{"POST", "/api/launches"}] = {[](Request& r) -> asio::awaitable<Response> {
                                                   co_return text_reply(
                                                       200, std::to_string(r.body.size()));
                                               },
                                               true, 64};
        handlers[{"GET", "/app.js"}] = {
            [](Request&) -> asio::awaitable<Response> { co_return text_reply(200, "js"); }, false,
            std::nullopt};
        ServerSetup setup;
        setup.bind = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
        setup.handlers = std::move(handlers);
        // Only localhost and testbox names are allowed, and the address source is empty, so Host
        // must be a name.
        setup.guard_names = guard_names("testbox", std::nullopt);
        setup.address_source = [] { return std::vector<asio::ip::address>{}; };
        setup.limits = limits;
        auto bound = start_server(io, std::move(setup));
        EXPECT_TRUE(bound) << bound.error();
        if (bound) endpoint = *bound;
        // Both threads run the same context, so the io.stop in the destructor ends both run calls
        // before the joins.
        for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    }
    ~FaultServer() {
        io.stop();
        for (auto& t : threads) t.join();
    }

    std::string host() const { return "localhost:" + std::to_string(endpoint.port()); }

    // Sends `raw` and keeps the connection open for writing; reads until the server closes
    // it (or ten seconds pass, which no deadline below comes near).
    std::string send_and_wait(const std::string& raw) const {
        asio::io_context client;
        tcp::socket socket(client);
        socket.connect(endpoint);
        boost::system::error_code ec;
        if (!raw.empty()) asio::write(socket, asio::buffer(raw), ec);
        // SO_RCVTIMEO bounds each blocking read, so a server that never closes shows up as a
        // marked reply instead of a hung test.
        struct timeval tv {
            10, 0
        };
        ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string out;
        asio::read(socket, asio::dynamic_buffer(out), ec);
        // EOF means the server closed the connection. Any other ending, including the receive
        // timeout, appends the not-closed marker that the tests search for.
        return ec == asio::error::eof ? out : out + "<not closed: " + ec.message() + ">";
    }

    // Builds a POST that passes the guard with Host, the marker and a JSON type, so only the
    // framing in extra_head and body decides the answer. Connection: close ends the exchange after
    // one reply.
    std::string post(const std::string& extra_head, const std::string& body) const {
        return send_and_wait("POST /api/launches HTTP/1.1\r\nHost: " + host() +
                             "\r\nX-Karvo-Request: 1\r\nContent-Type: application/json\r\n" +
                             extra_head + "Connection: close\r\n\r\n" + body);
    }
};

// Reads the three status digits after "HTTP/1.1 ". A reply shorter than a status line gives 0.
int faults_status(const std::string& reply) {
    return reply.size() >= 12 ? std::stoi(reply.substr(9, 3)) : 0;
}
std::string faults_body(const std::string& reply) {
    const auto end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// 300 ms each for the head, for body progress and for an idle kept-alive connection, far below the
// client's ten-second read timeout.
ConnectionLimits short_deadlines() {
    ConnectionLimits limits;
    limits.head = milliseconds(300);
    limits.body_progress = milliseconds(300);
    limits.keep_alive = milliseconds(300);
    return limits;
}

// Silent or stalled clients lose their connection instead of holding a descriptor for good.
TEST(HttpServerFaults, SilentAndStalledConnectionsAreClosed) {
    // Each row stalls at a different stage: before the request line, inside it, inside the head,
    // inside a sized body, inside a chunked body, and idle after a full answer.
    const FaultServer server(short_deadlines());
    const struct {
        const char* what;
        std::string sent;
    } cases[] = {
        {"says nothing", ""},
        {"half a request line", "GET /app"},
        {"a head without its end", "GET /app.js HTTP/1.1\r\nHost: " + server.host() + "\r\n"},
        {"a body that stops", "POST /api/launches HTTP/1.1\r\nHost: " + server.host() +
                                  "\r\nX-Karvo-Request: 1\r\nContent-Type: application/json\r\n"
                                  "Content-Length: 10\r\n\r\n{\"a\":"},
        {"a chunked body that stops",
         "POST /api/launches HTTP/1.1\r\nHost: " + server.host() +
             "\r\nX-Karvo-Request: 1\r\nContent-Type: application/json\r\n"
             "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n"},
        {"waits after an answer", "GET /app.js HTTP/1.1\r\nHost: " + server.host() + "\r\n\r\n"},
    };
    // Each client must see the connection end with EOF, whatever it sent.
    for (const auto& c : cases) {
        const std::string got = server.send_and_wait(c.sent);
        EXPECT_EQ(got.find("<not closed"), std::string::npos) << c.what << ": " << got;
    }
    // The kept-alive connection had its answer before it was closed.
    EXPECT_TRUE(server.send_and_wait(cases[5].sent).starts_with("HTTP/1.1 200")) << cases[5].what;
}

// Chunk lines, extensions and trailers are bytes of the request like any other.
TEST(HttpServerFaults, ChunkedFramingCountsTowardTheLimits) {
    const FaultServer server;
    const std::string te = "Transfer-Encoding: chunked\r\n";
    // An extension of over 200 bytes on a 2-byte chunk. Only the framing pushes the request past
    // the 64-byte route limit.
    const auto big_ext = ";x=" + std::string(200, 'e');
    // A chunk-size line of 20000 zeros is refused with 413 although its value is still 2. Trailers
    // past the head limit get 431, like an oversized head.
    const struct {
        const char* what;
        std::string body;
        int status;
    } cases[] = {
        {"plain chunks within the limit", "2\r\n{}\r\n0\r\n\r\n", 200},
        {"a small trailer", "2\r\n{}\r\n0\r\nT: v\r\n\r\n", 200},
        {"extensions past the body limit", "2" + big_ext + "\r\n{}\r\n0\r\n\r\n", 413},
        {"a chunk-size line past the buffer", std::string(20000, '0') + "2\r\n{}\r\n0\r\n\r\n",
         413},
        {"a trailer past the head limit",
         "2\r\n{}\r\n0\r\nT: " + std::string(9000, 't') + "\r\n\r\n", 431},
        {"a trailer field too long for any header store",
         "2\r\n{}\r\n0\r\nT: " + std::string(70000, 't') + "\r\n\r\n", 431},
    };
    for (const auto& c : cases) {
        // Every row goes through post, so each reply ends with the server closing.
        const std::string got = server.post(te, c.body);
        EXPECT_EQ(faults_status(got), c.status) << c.what << ": " << got.substr(0, 200);
    }
}

TEST(HttpServerFaults, FramingRefusals) {
    const FaultServer server;
    const std::string host = "Host: " + server.host() + "\r\n";
    // Transfer codings other than chunked, or any before it, get 501. Targets must be origin-form.
    // Two Host fields with different values are refused, but a repeated identical one is accepted.
    // A header line past the head limit gets 431. Only the accepted row sends Connection: close;
    // the refusals close on their own, or the marker would spoil the body check.
    const struct {
        const char* what;
        std::string request;
        int status;
        const char* body;
    } cases[] = {
        {"another transfer coding before chunked",
         "POST /api/launches HTTP/1.1\r\n" + host +
             "X-Karvo-Request: 1\r\nContent-Type: application/json\r\n"
             "Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         501, "Not Implemented"},
        {"a coding without chunked",
         "POST /api/launches HTTP/1.1\r\n" + host +
             "X-Karvo-Request: 1\r\nContent-Type: application/json\r\n"
             "Transfer-Encoding: gzip\r\n\r\n{}",
         501, "Not Implemented"},
        {"a target without its slash", "GET app.js HTTP/1.1\r\n" + host + "\r\n", 400,
         "Bad Request"},
        {"an absolute target",
         "GET http://" + server.host() + "/app.js HTTP/1.1\r\n" + host + "\r\n", 400,
         "Bad Request"},
        {"a second, different Host",
         "GET /app.js HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", 400, "Bad Request"},
        {"the same Host twice",
         "GET /app.js HTTP/1.1\r\n" + host + host + "Connection: close\r\n\r\n", 200, "js"},
        {"a head past its limit",
         "GET /app.js HTTP/1.1\r\n" + host + "X-Long: " + std::string(9000, 'h') + "\r\n\r\n", 431,
         "Request Header Fields Too Large"},
    };
    // Each refusal body is the reason phrase of its status.
    for (const auto& c : cases) {
        const std::string got = server.send_and_wait(c.request);
        EXPECT_EQ(faults_status(got), c.status) << c.what << ": " << got.substr(0, 200);
        EXPECT_EQ(faults_body(got), c.body) << c.what;
    }
}

}  // namespace
}  // namespace karvo
