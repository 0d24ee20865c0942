#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/url/url.hpp"
#include "src/fetch/fetch_error.hpp"
#include "src/fetch/fetch_types.hpp"

namespace karvo {

// Response headers in arrival order: names trimmed and lower-cased, values trimmed.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ResponseHead {
    std::uint16_t status = 0;
    HeaderList headers;
};

inline constexpr std::size_t kMaxHeadBytes = 16'384;

// The request of one hop, byte for byte. The default User-Agent line is left out when an
// extra line already sets one. Fails with BadUrl for a URL without a host.
std::expected<std::string, FetchError> build_request(const core::Url& url,
                                                     std::string_view extra_headers,
                                                     AcceptKind kind);

// Where the blank line after the head starts, once the buffer holds it: the head end, nothing
// yet, or TooLarge when the head is (or must become) longer than 16,384 bytes.
std::expected<std::optional<std::size_t>, FetchError> find_head_end(std::string_view buffer);

// The status line and header lines of a head (without its blank line). A status line that is
// not "HTTP/..." and a decimal status is Protocol.
std::expected<ResponseHead, FetchError> parse_response_head(std::string_view head);

// A status word: an optional '+' and decimal digits fitting 16 bits.
std::optional<std::uint16_t> parse_status_word(std::string_view word);

std::optional<std::string> header_value(const HeaderList& headers, std::string_view name);
bool content_type_is_html(const std::optional<std::string>& value);
bool content_type_is_text(const std::optional<std::string>& value);
bool content_encoding_not_identity(const std::optional<std::string>& value);
bool is_chunked(const std::optional<std::string>& value);

// Undoes chunked transfer coding, stopping at the last chunk, at `limit` output bytes, or at the
// first malformed or cut-off piece, and gives what was decoded up to there.
std::string decode_chunked(std::string_view raw, std::size_t limit);

}  // namespace karvo
