#pragma once

// A loopback TCP listener for probe tests, acting as real servers do: a greeting server greets,
// reads what the client says and hangs up; a web server serves one HTML page and answers 400 to
// anything that is not HTTP (a TLS hello); a silent one holds the connection.

#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <string>

namespace karvo::testing {

class FakeTcpHost {
  public:
    enum class Mode { Greet, Page, Silent };

    FakeTcpHost(boost::asio::io_context& io, Mode mode, std::string greeting = {})
        : acceptor_(std::make_shared<boost::asio::ip::tcp::acceptor>(
              io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0))),
          mode_(mode),
          greeting_(std::move(greeting)) {
        // The loop gets the shared acceptor, copies of mode and greeting, and the shared counter
        // rather than this, so it keeps working after the host object is gone.
        boost::asio::co_spawn(io, accept_loop(acceptor_, mode_, greeting_, connections_),
                              boost::asio::detached);
    }
    // Closing cancels the pending async_accept, whose error ends accept_loop; any error from close
    // itself is dropped.
    ~FakeTcpHost() {
        boost::system::error_code ignored;
        acceptor_->close(ignored);
    }

    // Reads the port the system assigned when the acceptor was bound to port 0.
    std::uint16_t port() const { return acceptor_->local_endpoint().port(); }
    // Counts accepted connections, including ones whose serve coroutine has already ended.
    int connections() const { return connections_->load(); }

  private:
    using Acceptor = std::shared_ptr<boost::asio::ip::tcp::acceptor>;

    // Takes the socket and greeting by value because the detached coroutine outlives the accept
    // loop's iteration that spawned it.
    static boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket, Mode mode,
                                              std::string greeting) {
        namespace asio = boost::asio;
        std::array<char, 4096> buffer{};
        if (mode == Mode::Greet) {
            // as_tuple makes failures come back as values instead of exceptions; write and read
            // errors are ignored here and the coroutine just ends.
            co_await asio::async_write(socket, asio::buffer(greeting),
                                       asio::as_tuple(asio::use_awaitable));
            // Waits for one read, whether data or the peer closing, then returns, and the socket
            // closes when the coroutine frame is destroyed.
            co_await socket.async_read_some(asio::buffer(buffer),
                                            asio::as_tuple(asio::use_awaitable));
            co_return;
        }
        if (mode == Mode::Page) {
            std::string request;
            // Reads until the blank line that ends HTTP headers, appending each chunk, so a
            // request split over several reads is still seen whole.
            while (request.find("\r\n\r\n") == std::string::npos) {
                auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer),
                                                               asio::as_tuple(asio::use_awaitable));
                if (ec) co_return;
                request.append(buffer.data(), n);
                // Any first byte outside A to Z is treated as not HTTP; a TLS hello starts with
                // record byte 0x16, which falls below 'A'.
                if (!request.empty() && (request[0] < 'A' || request[0] > 'Z')) {
                    const std::string refusal =
                        "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: "
                        "close\r\n\r\n";
                    co_await asio::async_write(socket, asio::buffer(refusal),
                                               asio::as_tuple(asio::use_awaitable));
                    co_return;
                }
            }
            const std::string body = "<html><head><title>Box</title></head><body>hi</body></html>";
            // Content-Length comes from the body size and Connection: close, so the client can
            // read the whole page and the socket closes on return.
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nServer: boxd\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            co_await asio::async_write(socket, asio::buffer(answer),
                                       asio::as_tuple(asio::use_awaitable));
            co_return;
        }
        // Hold the connection until the peer goes.
        for (;;) {
            // Keeps reading and discarding until the read fails, which happens when the peer
            // closes the connection.
            auto [ec, n] = co_await socket.async_read_some(asio::buffer(buffer),
                                                           asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
        }
    }

    static boost::asio::awaitable<void> accept_loop(Acceptor acceptor, Mode mode,
                                                    std::string greeting,
                                                    std::shared_ptr<std::atomic<int>> count) {
        namespace asio = boost::asio;
        for (;;) {
            auto [ec, socket] =
                co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            // Incremented before serve is spawned, so connections() already counts a connection as
            // soon as its accept completes.
            ++*count;
            // Spawned on the acceptor's executor, so serve runs on the same io_context as the
            // accept loop.
            asio::co_spawn(acceptor->get_executor(), serve(std::move(socket), mode, greeting),
                           asio::detached);
        }
    }

    Acceptor acceptor_;
    Mode mode_;
    std::string greeting_;
    // Shared with accept_loop so the count stays valid and readable whatever order the coroutine
    // and the object end in.
    std::shared_ptr<std::atomic<int>> connections_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace karvo::testing
