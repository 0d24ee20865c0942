/*
 * Builds a one-shot HTTP/1.1 GET request and reads back the response head, header values and a
 * chunked body. The request asks for an identity encoding and a connection closed after the
 * response. find_head_end reports where the head ends in a growing receive buffer. The bytes
 * before that point are what parse_response_head reads. The lower-cased names it stores are what
 * header_value matches, and decode_chunked handles a body whose Transfer-Encoding is_chunked
 * accepts.
 */
#include "src/fetch/http_head.hpp"

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"
#include "src/fetch/html_text.hpp"

namespace karvo {
namespace {

// Sent only when the extra headers carry no User-Agent line of their own.
constexpr std::string_view kUserAgentLine = "User-Agent: KARVO/0.1\r\n";

// Looks at each LF-ended line of the extra headers, drops a trailing CR, and reports whether the
// line begins with "user-agent:" in any case; a line with leading white space does not count.
bool extra_sets_user_agent(std::string_view extra) {
    std::size_t pos = 0;
    while (pos < extra.size()) {
        std::size_t lf = extra.find('\n', pos);
        if (lf == std::string_view::npos) lf = extra.size();
        std::string_view line = extra.substr(pos, lf - pos);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() >= 11 && core::ascii_lowercase(line.substr(0, 11)) == "user-agent:")
            return true;
        pos = lf + 1;
    }
    return false;
}

// An optional '+', then at least one digit of the base, with no overflow of `max`.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, unsigned base,
                                            std::uint64_t max) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // The overflow test runs before the multiply, so value*base+digit never passes max: with base
    // 10 and max 65535, value 6553 takes digit 5 ((65535-5)/10 = 6553) but refuses digit 6
    // ((65535-6)/10 = 6552).
    std::uint64_t value = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        // Any other character, such as '-', a space, or a hex letter when base is 10, rejects the
        // whole text.
        if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
        if (value > (max - static_cast<std::uint64_t>(digit)) / base) return std::nullopt;
        value = value * base + static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace

std::expected<std::string, FetchError> build_request(const core::Url& url,
                                                     std::string_view extra_headers,
                                                     AcceptKind kind) {
    if (!url.record().host) return std::unexpected(FetchError::BadUrl);
    // The query goes in with its '?' whenever the URL has one, even an empty one; the request
    // target is only path and query.
    std::string target = url.pathname();
    if (url.record().query) target += "?" + *url.record().query;
    std::string out = "GET " + target + " HTTP/1.1\r\nHost: " + url.host() + "\r\n";
    if (!extra_sets_user_agent(extra_headers)) out += kUserAgentLine;
    out += "Accept: ";
    out += accept_header(kind);
    out += "\r\nAccept-Encoding: identity\r\nConnection: close\r\n";
    // Extra headers go in verbatim after the fixed lines, so they must be complete lines ending in
    // CRLF for the final CRLF to form the blank line that ends the head.
    out += extra_headers;
    out += "\r\n";
    return out;
}

std::expected<std::optional<std::size_t>, FetchError> find_head_end(std::string_view buffer) {
    // Fewer than four bytes cannot hold the terminator yet.
    if (buffer.size() < 4) return std::optional<std::size_t>{};
    const std::size_t at = buffer.find("\r\n\r\n");
    if (at != std::string_view::npos) {
        // The head may be exactly kMaxHeadBytes long: a terminator found at offset 16,384 passes,
        // and one at 16,385 fails.
        if (at > kMaxHeadBytes) return std::unexpected(FetchError::TooLarge);
        return std::optional<std::size_t>{at};
    }
    // With no terminator yet, a buffer already past the limit can only lead to a head that is too
    // long.
    if (buffer.size() > kMaxHeadBytes) return std::unexpected(FetchError::TooLarge);
    return std::optional<std::size_t>{};
}

std::expected<ResponseHead, FetchError> parse_response_head(std::string_view raw) {
    // Invalid UTF-8 is repaired first, so the split lines and the header values are valid text.
    const std::string text = core::to_valid_utf8(raw);
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (true) {
        const std::size_t end = text.find("\r\n", pos);
        // A last piece without CRLF is still a line, so even empty input yields one line and
        // lines.front() exists.
        if (end == std::string::npos) {
            lines.emplace_back(std::string_view(text).substr(pos));
            break;
        }
        lines.emplace_back(std::string_view(text).substr(pos, end - pos));
        pos = end + 2;
    }
    const std::vector<std::string> words = split_whitespace_vec(lines.front());
    // The status line needs a version word starting "HTTP/" and a status word; a reason phrase is
    // optional.
    if (words.size() < 2 || words[0].size() < 5 || !words[0].starts_with("HTTP/")) {
        return std::unexpected(FetchError::Protocol);
    }
    const std::optional<std::uint16_t> status = parse_status_word(words[1]);
    if (!status) return std::unexpected(FetchError::Protocol);

    ResponseHead head;
    head.status = *status;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        // Lines without a colon are ignored, and duplicate names are all kept in order.
        if (colon == std::string_view::npos) continue;
        head.headers.emplace_back(
            core::ascii_lowercase(core::trim_white_space(lines[i].substr(0, colon))),
            std::string(core::trim_white_space(lines[i].substr(colon + 1))));
    }
    return head;
}

std::optional<std::uint16_t> parse_status_word(std::string_view word) {
    // Any value up to 65535 is accepted, so "+200" and "0042" both parse; no three-digit range is
    // enforced.
    const std::optional<std::uint64_t> value = parse_unsigned(word, 10, 0xFFFF);
    if (!value) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

// Names were lower-cased by parse_response_head, so `name` must be lower case; the first of
// several headers with that name wins.
std::optional<std::string> header_value(const HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (n == name) return v;
    }
    return std::nullopt;
}

bool content_type_is_html(const std::optional<std::string>& value) {
    // A missing Content-Type counts as HTML; otherwise "html" or "xml" anywhere in it counts, so
    // "application/xhtml+xml" and "image/svg+xml" both pass.
    if (!value) return true;
    const std::string lower = core::ascii_lowercase(*value);
    return lower.find("html") != std::string::npos || lower.find("xml") != std::string::npos;
}

bool content_type_is_text(const std::optional<std::string>& value) {
    // A missing value also counts as text; otherwise only a value starting with "text/plain" or
    // "application/octet-stream" does.
    if (!value) return true;
    const std::string lower = core::ascii_lowercase(*value);
    return lower.starts_with("text/plain") || lower.starts_with("application/octet-stream");
}

bool content_encoding_not_identity(const std::optional<std::string>& value) {
    // A missing or empty value counts as identity.
    return value && !value->empty() && core::ascii_lowercase(*value) != "identity";
}

bool is_chunked(const std::optional<std::string>& value) {
    // Matches "chunked" anywhere in the value, in any case.
    return value && core::ascii_lowercase(*value).find("chunked") != std::string::npos;
}

std::string decode_chunked(std::string_view raw, std::size_t limit) {
    std::string out;
    std::string_view rest = raw;
    while (rest.size() >= 2) {
        const std::size_t crlf = rest.find("\r\n");
        if (crlf == std::string_view::npos) break;
        std::string_view line = rest.substr(0, crlf);
        // A size line with ill-formed bytes ends decoding.
        if (!core::is_valid_utf8(line)) break;
        // Chunk extensions after ';' are ignored.
        if (const std::size_t semi = line.find(';'); semi != std::string_view::npos) {
            line = line.substr(0, semi);
        }
        const std::optional<std::uint64_t> size =
            parse_unsigned(core::trim_white_space(line), 16, ~std::uint64_t{0});
        // A zero size marks the last chunk; a malformed size also stops decoding and keeps what
        // came before.
        if (!size || *size == 0) break;
        rest.remove_prefix(crlf + 2);
        // A chunk cut off by the end of the input adds the bytes that did arrive.
        const std::size_t take =
            *size < rest.size() ? static_cast<std::size_t>(*size) : rest.size();
        out.append(rest.substr(0, take));
        // The limit is checked only after a whole piece is appended, so the output can run past
        // `limit` by the rest of that chunk.
        if (out.size() >= limit) break;
        // The data and the two bytes after it must all be there to go on.
        if (rest.size() < 2 || rest.size() - 2 < *size) break;
        rest.remove_prefix(static_cast<std::size_t>(*size) + 2);
    }
    return out;
}

}  // namespace karvo
