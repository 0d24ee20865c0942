#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace karvo::testing {

// A loopback server that answers a fixed script, one connection per reply: it reads the
// request head, sends the reply bytes as they are, keeps the connection open for `hold`, then
// closes. Once the script is done it stops listening, so further connections are refused.
// With a TLS context it runs a handshake first; a failed handshake uses up its reply.
class ScriptedServer {
  public:
    struct Reply {
        std::string bytes;
        std::chrono::milliseconds hold{0};
    };

    explicit ScriptedServer(std::vector<Reply> replies,
                            std::shared_ptr<boost::asio::ssl::context> tls = nullptr,
                            const char* address = "127.0.0.1")
        : acceptor_(ctx_, {boost::asio::ip::make_address(address), 0}), tls_(std::move(tls)) {
        port_ = acceptor_.local_endpoint().port();
        boost::asio::co_spawn(ctx_, serve(std::move(replies)), boost::asio::detached);
        runner_ = std::thread([this] { ctx_.run(); });
    }
    ~ScriptedServer() {
        ctx_.stop();
        runner_.join();
    }

    std::uint16_t port() const { return port_; }
    std::string base() const { return "127.0.0.1:" + std::to_string(port_); }

    // The request heads received, in order (TLS connections whose handshake failed add none).
    std::vector<std::string> requests() const {
        std::scoped_lock lock(mutex_);
        return requests_;
    }
    int connections() const {
        std::scoped_lock lock(mutex_);
        return connections_;
    }

  private:
    template <class Stream>
    boost::asio::awaitable<void> answer(Stream& stream, const Reply& reply) {
        namespace asio = boost::asio;
        asio::streambuf head(65536);
        auto [ec, n] = co_await asio::async_read_until(stream, head, "\r\n\r\n",
                                                       asio::as_tuple(asio::use_awaitable));
        if (ec) co_return;
        {
            std::scoped_lock lock(mutex_);
            requests_.emplace_back(static_cast<const char*>(head.data().data()), n);
        }
        if (!reply.bytes.empty()) {
            co_await asio::async_write(stream, asio::buffer(reply.bytes),
                                       asio::as_tuple(asio::use_awaitable));
        }
        if (reply.hold.count() > 0) {
            asio::steady_timer timer(ctx_, reply.hold);
            co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        }
    }

    boost::asio::awaitable<void> serve(std::vector<Reply> replies) {
        namespace asio = boost::asio;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            const Reply& reply = replies[i];
            auto [ec, socket] =
                co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
            // Stop listening before the last answer, so a later connection is refused at once.
            if (i + 1 == replies.size()) acceptor_.close();
            {
                std::scoped_lock lock(mutex_);
                ++connections_;
            }
            if (tls_) {
                asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), *tls_);
                auto [hs] = co_await stream.async_handshake(asio::ssl::stream_base::server,
                                                            asio::as_tuple(asio::use_awaitable));
                if (hs) continue;
                co_await answer(stream, reply);
            } else {
                co_await answer(socket, reply);
            }
        }
    }

    boost::asio::io_context ctx_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::shared_ptr<boost::asio::ssl::context> tls_;
    std::uint16_t port_ = 0;
    std::thread runner_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    int connections_ = 0;
};

}  // namespace karvo::testing
