/*
 * Runs a loopback HTTP server for tests. The constructor binds a free port and starts one
 * coroutine, serve, on its own thread. serve accepts a connection, reads one request, logs it,
 * writes the handler's bytes and may hold the connection open before accepting the next. The log
 * is shared with test threads under a mutex, and destruction stops the context and joins the
 * thread.
 */
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace karvo::testing {

// One request as the fake device received it.
struct DeviceRequest {
    std::string head;  // up to and including the blank line
    std::string body;
    std::string line() const { return head.substr(0, head.find("\r\n")); }
    std::string path() const {
        const std::string first = line();
        const auto a = first.find(' ');
        // The path is the text between the first and second spaces of the request line, e.g. /avt
        // in POST /avt HTTP/1.1.
        const auto b = first.find(' ', a + 1);
        return first.substr(a + 1, b - a - 1);
    }
};

struct DeviceAnswer {
    std::string bytes;
    std::chrono::milliseconds hold{0};  // keep the connection open this long after writing
};

// A loopback device: reads each request (head and Content-Length body), logs it and answers
// with what the handler gives. Connections are served one after another.
class FakeDevice {
  public:
    using Handler = std::function<DeviceAnswer(const DeviceRequest&)>;

    // Binding port 0 lets the system choose a free port. ctx_ must be declared before acceptor_
    // for this initializer, and port_ and host_ are set before the thread starts so that it sees
    // them.
    explicit FakeDevice(Handler handler, const char* address = "127.0.0.1")
        : acceptor_(ctx_, {boost::asio::ip::make_address(address), 0}),
          handler_(std::move(handler)) {
        port_ = acceptor_.local_endpoint().port();
        host_ = address;
        boost::asio::co_spawn(ctx_, serve(), boost::asio::detached);
        runner_ = std::thread([this] { ctx_.run(); });
    }
    ~FakeDevice() {
        ctx_.stop();
        runner_.join();
    }

    std::uint16_t port() const { return port_; }
    std::string base() const { return "http://" + host_ + ":" + std::to_string(port_); }
    std::vector<DeviceRequest> requests() const {
        std::scoped_lock lock(mutex_);
        return requests_;
    }
    // The first word and path of each request, e.g. "POST /avt".
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& r : requests()) {
            const std::string line = r.line();
            // Drops the last word, the protocol version.
            out.push_back(line.substr(0, line.rfind(' ')));
        }
        return out;
    }

  private:
    boost::asio::awaitable<void> serve() {
        namespace asio = boost::asio;
        while (true) {
            auto [ec, socket] =
                co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
            // An accept error ends the coroutine, and no further connections are served.
            if (ec) co_return;
            asio::streambuf buffer(1 << 20);
            // The head is read up to the blank line within a 1 MiB buffer. n counts through the
            // delimiter, so any bytes read past it are the start of the body. A read error drops
            // this connection and accepts the next.
            auto [rec, n] = co_await asio::async_read_until(socket, buffer, "\r\n\r\n",
                                                            asio::as_tuple(asio::use_awaitable));
            if (rec) continue;
            DeviceRequest request;
            std::string all(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
            request.head = all.substr(0, n);
            request.body = all.substr(n);
            std::size_t length = 0;
            // Only this exact spelling of the header is recognised. 16 is its length, so the
            // number starts right after the space.
            if (auto at = request.head.find("Content-Length: "); at != std::string::npos) {
                length = std::stoul(request.head.substr(at + 16));
            }
            if (request.body.size() < length) {
                std::string rest(length - request.body.size(), '\0');
                co_await asio::async_read(socket, asio::buffer(rest),
                                          asio::as_tuple(asio::use_awaitable));
                request.body += rest;
            }
            {
                std::scoped_lock lock(mutex_);
                requests_.push_back(request);
            }
            // The handler runs on the server thread without mutex_ held, so it may take its own
            // locks.
            const DeviceAnswer answer = handler_(request);
            co_await asio::async_write(socket, asio::buffer(answer.bytes),
                                       asio::as_tuple(asio::use_awaitable));
            // The hold also delays the next accept, since connections are served in turn. The
            // socket closes when it leaves scope at the end of the loop.
            if (answer.hold.count() > 0) {
                asio::steady_timer timer(ctx_, answer.hold);
                co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
            }
        }
    }

    boost::asio::io_context ctx_;
    boost::asio::ip::tcp::acceptor acceptor_;
    Handler handler_;
    std::uint16_t port_ = 0;
    std::string host_;
    std::thread runner_;
    mutable std::mutex mutex_;
    std::vector<DeviceRequest> requests_;
};

// Always adds a Content-Length for the body and uses X as the reason phrase, and each line of
// extra_headers must end with CRLF. http_reply(200, "ok") gives HTTP/1.1 200 X, then
// Content-Length: 2, a blank line and ok.
inline std::string http_reply(int status, const std::string& body,
                              const std::string& extra_headers = "") {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + extra_headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace karvo::testing
