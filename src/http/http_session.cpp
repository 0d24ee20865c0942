#include "src/http/http_session.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "src/http/body_stream.hpp"
#include "src/http/error_replies.hpp"
#include "src/http/request_framing.hpp"
#include "src/http/request_from_head.hpp"
#include "src/http/server.hpp"
#include "src/http/shared_body.hpp"

namespace karvo {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

PeerAddress peer_of(const tcp::socket& socket) {
    boost::system::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    if (ec) return {};
    return {address_text(endpoint.address()), endpoint.port()};
}

template <class Message>
void copy_headers(Message& message, const Response& response) {
    for (const auto& h : response.headers) message.insert(h.name, h.value);
}

asio::awaitable<bool> write_plain(beast::tcp_stream& stream, Response response, unsigned version,
                                  bool keep_alive, bool head_only, const ConnectionLimits& limits) {
    boost::system::error_code ec;
    stream.expires_after(limits.write);
    if (head_only) {
        http::response<http::empty_body> res{static_cast<http::status>(response.status), version};
        copy_headers(res, response);
        res.content_length(response.body_size());
        res.keep_alive(keep_alive);
        std::tie(ec, std::ignore) = co_await http::async_write(stream, res, kTuple);
    } else {
        http::response<SharedBody> res{static_cast<http::status>(response.status), version};
        copy_headers(res, response);
        // Neither part is copied: the own bytes are moved, the shared ones referenced.
        res.body() = {std::move(response.shared_body), std::move(response.body)};
        res.keep_alive(keep_alive);
        res.prepare_payload();
        std::tie(ec, std::ignore) = co_await http::async_write(stream, res, kTuple);
    }
    co_return !ec;
}

// Keeps a read pending while a stream waits for its next piece, so that a client that goes
// away ends the stream at once rather than at the next write. Ends when the connection does.
asio::awaitable<void> watch_peer(beast::tcp_stream& stream, bool& spoke) {
    co_await asio::this_coro::throw_if_cancelled(false);
    std::array<char, 512> sink{};
    for (;;) {
        auto [ec, n] = co_await stream.socket().async_read_some(asio::buffer(sink), kTuple);
        if (ec) co_return;
        if (n > 0) spoke = true;
        const auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) co_return;
    }
}

// Writes a stream's pieces as they come, each in its own chunk on HTTP/1.1; the pieces that
// are already there when one comes go with it in the same write. True when the stream ended,
// false when a write failed.
asio::awaitable<bool> pump_pieces(beast::tcp_stream& stream, BodyStream& body, bool chunked,
                                  const ConnectionLimits& limits) {
    co_await asio::this_coro::throw_if_cancelled(false);
    using Chunk = decltype(http::make_chunk(asio::const_buffer{}));
    std::vector<std::string> pieces;
    std::vector<Chunk> chunks;
    std::vector<asio::const_buffer> buffers;
    for (;;) {
        std::optional<std::string> piece = co_await body.next();
        const auto state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) co_return false;
        if (!piece) co_return true;
        pieces.clear();
        do {
            if (!piece->empty()) pieces.push_back(std::move(*piece));
            piece = body.next_ready();
        } while (piece);
        if (pieces.empty()) continue;
        chunks.clear();
        buffers.clear();
        for (const std::string& p : pieces) {
            if (!chunked) {
                buffers.push_back(asio::buffer(p));
                continue;
            }
            const Chunk& chunk = chunks.emplace_back(http::make_chunk(asio::buffer(p)));
            for (auto it = asio::buffer_sequence_begin(chunk); it != asio::buffer_sequence_end(chunk);
                 ++it) {
                buffers.push_back(*it);
            }
        }
        // Most writes fit the socket's send buffer: written at once they need no deadline and
        // no completion to wake a worker for. Only what does not fit waits, with its deadline.
        boost::system::error_code ec;
        const std::size_t written = asio::write(stream.socket(), buffers, ec);
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) co_return false;
        if (!ec) continue;
        beast::buffers_suffix<std::vector<asio::const_buffer>> rest(buffers);
        rest.consume(written);
        stream.expires_after(limits.write);
        std::tie(ec, std::ignore) = co_await asio::async_write(stream, rest, kTuple);
        if (ec) co_return false;
    }
}

// Event streams: the head, then each piece as it comes (chunked on HTTP/1.1, up to the
// close on HTTP/1.0). A HEAD request gets the head alone.
asio::awaitable<bool> write_streamed(beast::tcp_stream& stream, const Response& response,
                                     unsigned version, bool keep_alive, bool head_only,
                                     const ConnectionLimits& limits) {
    // Only writes have a deadline here: a stream may stay quiet for as long as it likes.
    stream.expires_after(limits.write);
    const bool chunked = version >= 11;
    http::response<http::empty_body> res{static_cast<http::status>(response.status), version};
    copy_headers(res, response);
    res.keep_alive(chunked && keep_alive);
    if (chunked) res.chunked(true);
    http::response_serializer<http::empty_body> serializer{res};
    auto [ec, n] = co_await http::async_write_header(stream, serializer, kTuple);
    if (ec) co_return false;
    if (head_only) co_return chunked&& keep_alive;
    using namespace asio::experimental::awaitable_operators;
    // One watch for the whole stream, beside the writes: starting and cancelling a read for
    // every piece cost more than the pieces when many streams carry the same event.
    bool spoke = false;
    // The pieces are first written without waiting (see pump_pieces); the waits stay async.
    stream.socket().non_blocking(true, ec);
    if (ec) co_return false;
    auto done = co_await (pump_pieces(stream, *response.stream, chunked, limits) ||
                          watch_peer(stream, spoke));
    stream.socket().non_blocking(false, ec);
    if (done.index() == 1 || !std::get<0>(done)) co_return false;  // gone, or a write failed
    if (!chunked) co_return false;
    stream.expires_after(limits.write);
    std::tie(ec, n) = co_await asio::async_write(stream, http::make_chunk_last(), kTuple);
    // Bytes the client sent meanwhile were taken by the watch: the connection cannot go on.
    co_return !ec && keep_alive && !spoke;
}

asio::awaitable<Response> call_handler(const Handler& handler, Request& request) {
    try {
        co_return co_await handler(request);
    } catch (const std::exception&) {
    }
    co_return text_reply(500, "Internal Server Error");
}

std::string_view buffered_text(const beast::flat_buffer& buffer) {
    const auto data = buffer.data();
    return {static_cast<const char*>(data.data()), data.size()};
}

// The client may still be sending a body we will not read; closing at once would reset the
// connection and could destroy the answer in flight, so stop sending and drain for a while.
asio::awaitable<void> lingering_close(beast::tcp_stream& stream) {
    boost::system::error_code ec;
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (ec) co_return;
    stream.expires_after(std::chrono::seconds(5));
    std::array<char, 16384> sink{};
    std::size_t drained = 0;
    while (drained < 64 * kDefaultBodyLimit) {
        auto [read_ec, n] = co_await stream.async_read_some(asio::buffer(sink), kTuple);
        if (read_ec) break;
        drained += n;
    }
}

bool is_http2_preface(const http::request<http::empty_body>& head) {
    return head.version() >= 20 || head.method_string() == "PRI";
}

// Waits for the first byte of the next request: up to the head deadline on a new connection,
// up to the keep-alive deadline on a used one. False when the connection should end.
asio::awaitable<bool> await_request(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                    bool first, const ConnectionLimits& limits) {
    stream.expires_after(first ? limits.head : limits.keep_alive);
    if (buffer.size() == 0) {
        auto [ec, n] = co_await stream.async_read_some(buffer.prepare(buffer.max_size()), kTuple);
        if (ec) co_return false;
        buffer.commit(n);
    }
    // The head of a later request gets its own deadline from its first byte on.
    if (!first) stream.expires_after(limits.head);
    co_return true;
}

// What is left in the buffer when a chunked body's framing does not fit: the last chunk's line
// ("0", perhaps with extensions) means the trailer section is what has grown too large.
bool at_trailer_section(std::string_view pending) {
    if (pending.starts_with("\r\n")) pending.remove_prefix(2);
    std::size_t zeros = 0;
    while (zeros < pending.size() && pending[zeros] == '0') ++zeros;
    if (zeros == 0 || zeros == pending.size()) return false;
    const char next = pending[zeros];
    return next == '\r' || next == ';' || next == ' ' || next == '\t';
}

// Reads the rest of the body. Every byte taken from the connection for it, framing included,
// counts toward the route's limit; each read must make progress within its deadline.
asio::awaitable<std::optional<Response>> read_body(beast::tcp_stream& stream,
                                                   beast::flat_buffer& buffer,
                                                   http::request_parser<http::string_body>& parser,
                                                   std::size_t limit,
                                                   const ConnectionLimits& limits) {
    std::size_t taken = 0;
    while (!parser.is_done()) {
        stream.expires_after(limits.body_progress);
        auto [ec, n] = co_await http::async_read_some(stream, buffer, parser, kTuple);
        taken += n;
        if (ec == http::error::body_limit || taken > limit) co_return body_limit_reply();
        if (ec == http::error::buffer_overflow) {
            if (parser.chunked() && at_trailer_section(buffered_text(buffer))) {
                co_return head_too_large_reply();
            }
            co_return body_limit_reply();
        }
        if (ec) co_return body_read_failed_reply(ec.message());
    }
    co_return std::nullopt;
}

}  // namespace

asio::awaitable<void> run_session(tcp::socket socket, std::shared_ptr<const HttpService> service) {
    const PeerAddress peer = peer_of(socket);
    const ConnectionLimits& limits = service->limits;
    beast::tcp_stream stream(std::move(socket));
    // Bounded, so that neither a head nor a chunked body's framing can grow without end.
    beast::flat_buffer buffer(limits.head_bytes);

    for (bool first = true;; first = false) {
        if (!co_await await_request(stream, buffer, first, limits)) break;
        http::request_parser<http::empty_body> head_parser;
        head_parser.header_limit(static_cast<std::uint32_t>(limits.head_bytes));
        // Limits are the route's business, checked once the route is known.
        head_parser.body_limit(boost::none);
        auto [ec, n] = co_await http::async_read_header(stream, buffer, head_parser, kTuple);
        if (ec) {
            // An HTTP/2 connection preface is not ours to serve: close without an answer.
            if (buffered_text(buffer).starts_with("PRI * HTTP/2.0")) break;
            // The rest of what the client sent stays unread: answer, then drain.
            if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
                co_await write_plain(stream, head_too_large_reply(), 11, false, false, limits);
                co_await lingering_close(stream);
            } else if (ec != http::error::end_of_stream && ec != asio::error::eof &&
                       ec != asio::error::connection_reset &&
                       ec != asio::error::operation_aborted && ec != beast::error::timeout) {
                co_await write_plain(stream, malformed_request_reply(), 11, false, false, limits);
                co_await lingering_close(stream);
            }
            break;
        }
        const auto& head = head_parser.get();
        if (is_http2_preface(head)) break;

        Request request = request_from_head(head, peer);
        const unsigned version = head.version();
        bool keep_alive = head.keep_alive();
        const bool head_only = request.method == "HEAD";
        bool body_pending = !head_parser.is_done();

        Response response;
        if (auto refusal = framing_refusal(request)) {
            response = std::move(*refusal);
            keep_alive = false;
        } else if (auto rejection = request_guard(*service->guard, request)) {
            response = std::move(*rejection);
        } else {
            auto routed = service->router.route(request.method, request.path);
            if (auto* answer = std::get_if<Response>(&routed)) {
                response = std::move(*answer);
            } else {
                auto& match = std::get<RouteMatch>(routed);
                request.params = std::move(match.params);
                bool ready = true;
                if (match.options.reads_body && body_pending) {
                    const auto limit = match.options.body_limit;
                    if (head_parser.content_length() && *head_parser.content_length() > limit) {
                        response = body_limit_reply();
                        ready = false;
                    } else {
                        if (const auto expect = request.header("expect");
                            expect && iequals_ascii(*expect, "100-continue")) {
                            http::response<http::empty_body> go_on{http::status::continue_,
                                                                   version};
                            stream.expires_after(limits.write);
                            std::tie(ec, n) = co_await http::async_write(stream, go_on, kTuple);
                            if (ec) break;
                        }
                        http::request_parser<http::string_body> body_parser(std::move(head_parser));
                        body_parser.body_limit(limit);
                        if (auto refused =
                                co_await read_body(stream, buffer, body_parser, limit, limits)) {
                            response = std::move(*refused);
                            ready = false;
                        } else {
                            request.body = std::move(body_parser.get().body());
                            body_pending = false;
                        }
                    }
                }
                if (ready) response = co_await call_handler(*match.handler, request);
            }
        }

        // A body left unread cannot be skipped safely: end the connection after the answer.
        if (body_pending) keep_alive = false;
        const bool go_on =
            response.stream
                ? co_await write_streamed(stream, response, version, keep_alive, head_only, limits)
                : co_await write_plain(stream, std::move(response), version, keep_alive, head_only,
                                       limits) &&
                      keep_alive;
        if (!go_on) {
            if (body_pending) co_await lingering_close(stream);
            break;
        }
    }

    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.socket().close(ignored);
}

}  // namespace karvo
