/*
 * Runs one HTTP request and its answer over an already connected stream, plain or TLS. exchange
 * writes the request from build_request, reads chunks through read_more until find_head_end
 * reports the end of the head, then reads body bytes up to a per-kind limit and passes head and
 * body to finish_exchange, which decides what the result keeps. The write and every read run under
 * kIoLimit through with_timeout, and content_accepted decides beforehand whether any further body
 * is read.
 */
#include "src/fetch/exchange.hpp"

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <utility>

#include "src/fetch/html_text.hpp"
#include "src/fetch/with_timeout.hpp"

namespace karvo {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kMaxServerChars = 100;

using ReadResult = std::tuple<boost::system::error_code, std::size_t>;

// One read of at most 4096 bytes appended to `buffer`; nothing when it waited too long.
template <class Stream>
asio::awaitable<std::optional<boost::system::error_code>> read_more(Stream& stream,
                                                                    std::string& buffer) {
    // The chunk lives in the coroutine frame, so it stays valid across the suspended read.
    std::array<char, kReadChunk> chunk{};
    asio::awaitable<ReadResult> read =
        stream.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    std::optional<ReadResult> got = co_await with_timeout(std::move(read), kIoLimit);
    if (!got) co_return std::nullopt;
    const auto [ec, n] = *got;
    // Bytes that arrived together with an error are kept before the error is reported.
    buffer.append(chunk.data(), n);
    if (ec) co_return ec;
    // A zero-byte read without an error is reported as end of stream, so callers stop looping.
    if (n == 0) co_return asio::error::make_error_code(asio::error::eof);
    co_return boost::system::error_code{};
}

template <class Stream>
asio::awaitable<std::expected<ExchangeResponse, FetchError>> exchange(Stream& stream,
                                                                      const core::Url& url,
                                                                      std::string extra_headers,
                                                                      AcceptKind kind) {
    const std::expected<std::string, FetchError> request = build_request(url, extra_headers, kind);
    if (!request) co_return std::unexpected(request.error());
    asio::awaitable<ReadResult> write =
        asio::async_write(stream, asio::buffer(*request), asio::as_tuple(asio::use_awaitable));
    std::optional<ReadResult> written = co_await with_timeout(std::move(write), kIoLimit);
    // A write that times out is Timeout; one that fails is Unreachable.
    if (!written) co_return std::unexpected(FetchError::Timeout);
    if (std::get<0>(*written)) co_return std::unexpected(FetchError::Unreachable);

    std::string buffer;
    buffer.reserve(kReadChunk);
    std::size_t head_end = 0;
    while (true) {
        std::optional<boost::system::error_code> read = co_await read_more(stream, buffer);
        if (!read) co_return std::unexpected(FetchError::Timeout);
        // The head end is checked before the read's error, so a final read that both completes the
        // head and ends the stream still succeeds; only an incomplete head at an end or error is
        // Protocol.
        const auto found = find_head_end(buffer);
        if (!found) co_return std::unexpected(found.error());
        if (*found) {
            head_end = **found;
            break;
        }
        if (*read) co_return std::unexpected(FetchError::Protocol);
    }
    const std::expected<ResponseHead, FetchError> head =
        parse_response_head(std::string_view(buffer).substr(0, head_end));
    if (!head) co_return std::unexpected(head.error());

    // head_end marks where the blank-line terminator starts, so skipping four bytes leaves
    // whatever body bytes came in the same reads.
    std::string body = buffer.substr(head_end + 4);
    buffer.clear();
    // Releases the head buffer's memory before the body may grow toward its cap.
    buffer.shrink_to_fit();
    const bool accepted = content_accepted(kind, head->status, head->headers);
    const bool chunked = is_chunked(header_value(head->headers, "transfer-encoding"));
    bool truncated = false;
    if (accepted) {
        const std::size_t cap = body_cap(kind);
        // Chunked bodies allow twice the cap in raw bytes to leave room for chunk framing;
        // otherwise one byte past the cap is read so an oversize body can be told apart. Example:
        // Image cap 262144 gives limit 262145.
        const std::size_t limit = chunked ? 2 * cap : cap + 1;
        const bool stop_at_head_end = kind == AcceptKind::Page && !chunked;
        std::size_t searched = 0;  // "</head>" cannot start before this offset
        while (true) {
            // The limit is checked before each read, so the body can exceed it by up to one
            // 4096-byte chunk; finish_exchange cuts or rejects the excess.
            if (body.size() >= limit) {
                truncated = true;
                break;
            }
            if (stop_at_head_end) {
                // Page results need only title and icons from the head, so reading stops once
                // "</head>" has arrived.
                if (body.find("</head>", searched) != std::string::npos) break;
                // Starting the next search 6 bytes back still finds a 7-byte "</head>" split
                // across two reads. Example: after 4096 bytes the next search starts at 4090.
                searched = body.size() >= 6 ? body.size() - 6 : 0;
            }
            std::optional<boost::system::error_code> read = co_await read_more(stream, body);
            // A timeout, error or end of stream ends the body without failing the exchange.
            if (!read || *read) break;
        }
        // The decoded body replaces the raw one, with cap + 1 passed as its bound.
        if (chunked) body = decode_chunked(body, cap + 1);
    }
    co_return finish_exchange(kind, *head, accepted, std::move(body), truncated);
}

}  // namespace

bool content_accepted(AcceptKind kind, std::uint16_t status, const HeaderList& headers) {
    // Any content coding other than identity means the body is not wanted, whatever the status.
    if (content_encoding_not_identity(header_value(headers, "content-encoding"))) return false;
    if (status == 204 || status == 304 || (status >= 300 && status <= 399)) return false;
    // Page and Probe want HTML, Text wants what content_type_is_text accepts, and Image and
    // Archive take any content type.
    switch (kind) {
        case AcceptKind::Page:
        case AcceptKind::Probe:
            return content_type_is_html(header_value(headers, "content-type"));
        case AcceptKind::Text:
            return content_type_is_text(header_value(headers, "content-type"));
        case AcceptKind::Image:
        case AcceptKind::Archive:
            return true;
    }
    // Reached only for a value outside the enum.
    return false;
}

std::expected<ExchangeResponse, FetchError> finish_exchange(AcceptKind kind,
                                                            const ResponseHead& head, bool accepted,
                                                            std::string raw_body, bool truncated) {
    ExchangeResponse out;
    out.status = head.status;
    out.location = header_value(head.headers, "location");
    if (const auto server = header_value(head.headers, "server")) {
        // The server header is cleaned and cut to at most 100 characters.
        out.server = clean_text(*server, kMaxServerChars);
    }
    const std::size_t cap = body_cap(kind);
    switch (kind) {
        case AcceptKind::Page:
        case AcceptKind::Probe:
            if (accepted) {
                // Page and Probe cut an over-long body to the cap before scanning it; only Probe
                // keeps the body itself.
                if (raw_body.size() > cap) raw_body.resize(cap);
                out.title = extract_title(raw_body);
                out.icon_links = extract_icon_links(raw_body);
                if (kind == AcceptKind::Probe) out.body = std::move(raw_body);
            }
            break;
        case AcceptKind::Text:
            if (accepted) {
                if (raw_body.size() > cap) raw_body.resize(cap);
                out.body = std::move(raw_body);
            }
            break;
        case AcceptKind::Image:
        case AcceptKind::Archive:
            // Image and Archive refuse rather than cut: a truncated read or more than cap bytes
            // makes the whole hop TooLarge, whether or not the body was accepted.
            if (truncated || raw_body.size() > cap) return std::unexpected(FetchError::TooLarge);
            if (accepted) out.body = std::move(raw_body);
            break;
    }
    return out;
}

// The two overloads instantiate the shared template for plain TCP and TLS streams.
asio::awaitable<std::expected<ExchangeResponse, FetchError>> fetch_exchange(
    asio::ip::tcp::socket& stream, const core::Url& url, std::string extra_headers,
    AcceptKind kind) {
    return exchange(stream, url, std::move(extra_headers), kind);
}

asio::awaitable<std::expected<ExchangeResponse, FetchError>> fetch_exchange(
    TlsStream& stream, const core::Url& url, std::string extra_headers, AcceptKind kind) {
    return exchange(stream, url, std::move(extra_headers), kind);
}

}  // namespace karvo
