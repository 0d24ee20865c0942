/*
 * Builds device request heads and reads raw HTTP/1.1 replies. While bytes arrive,
 * device_reply_whole decides from the head whether the reply is complete: a chunked
 * Transfer-Encoding line sends it through walk_chunks, otherwise it relies on a consistent
 * Content-Length. Once reading ends, read_device_reply takes the status from the first line and
 * either cuts the body to the declared length or decodes its chunks. Both paths share walk_chunks
 * and declared_length, so completeness and decoding agree on where a body ends.
 */
#include "src/control/device_reply.hpp"

#include <algorithm>
#include <cstdint>

#include "core/base/ascii.hpp"
#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo {
namespace {

// Hex digits only, after an optional '+'; the check before each shift refuses a value whose high
// bits the shift would lose.
std::optional<std::uint64_t> parse_chunk_size(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t size = 0;
    for (char c : text) {
        const int digit = core::ascii::hex_value(c);
        if (digit < 0 || size > (UINT64_MAX >> 4)) return std::nullopt;
        size = (size << 4) | static_cast<std::uint64_t>(digit);
    }
    return size;
}

// Decimal only; fails as soon as the value passes 65535, so '70000' fails at its fifth digit
// instead of wrapping.
std::optional<std::uint16_t> parse_status(std::string_view word) {
    if (word.starts_with('+')) word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// The second white-space-separated word of the first line.
std::optional<std::string_view> status_word(std::string_view head) {
    // Only the first line counts; e.g. 'HTTP/1.1 200 OK' gives '200', and a line of one word gives
    // none.
    std::string_view line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t at = 0;
    std::string_view words[2];
    for (std::size_t n = 0; n < 2; ++n) {
        while (at < line.size() && core::ascii::is_space(line[at])) ++at;
        if (at == line.size()) return std::nullopt;
        const std::size_t start = at;
        while (at < line.size() && !core::ascii::is_space(line[at])) ++at;
        words[n] = line.substr(start, at - start);
    }
    return words[1];
}

// Each line of the head, ASCII-lower-cased, until `found` accepts one.
template <typename Found>
bool any_head_line(std::string_view head, Found found) {
    std::size_t start = 0;
    // The <= gives one call to a last line without a newline, and to an empty head.
    while (start <= head.size()) {
        std::size_t end = head.find('\n', start);
        if (end == std::string_view::npos) end = head.size();
        if (found(core::ascii_lowercase(head.substr(start, end - start)))) return true;
        start = end + 1;
    }
    return false;
}

bool head_is_chunked(std::string_view head) {
    return any_head_line(head, [](const std::string& line) {
        // A chunked coding anywhere in the field counts, e.g. 'gzip, chunked'.
        return line.starts_with("transfer-encoding:") && line.find("chunked") != std::string::npos;
    });
}

// The body length the head declares: Content-Length when every such field holds the same
// decimal number; none when there is no such field or they disagree or do not read.
std::optional<std::size_t> declared_length(std::string_view head) {
    constexpr std::string_view kName = "content-length:";
    std::optional<std::size_t> length;
    bool unusable = false;
    // Returning true stops the scan as soon as the fields become unusable; e.g. 10 then 10 gives
    // 10, 10 then 12 gives none.
    any_head_line(head, [&](const std::string& line) {
        if (!line.starts_with(kName)) return false;
        const std::string_view value = core::ascii::trim_space(std::string_view(line).substr(kName.size()));
        if (value.empty()) unusable = true;
        std::size_t n = 0;
        for (char c : value) {
            if (c < '0' || c > '9') {
                unusable = true;
                break;
            }
            // Past the reply limit the exact number no longer matters.
            n = std::min(n * 10 + static_cast<std::size_t>(c - '0'), kDeviceReplyLimit + 1);
        }
        if (length && *length != n) unusable = true;
        length = n;
        return unusable;
    });
    if (unusable) return std::nullopt;
    return length;
}

enum class ChunkWalk { Partial, Whole, Malformed };

// Walks a chunked body up to its zero-size chunk, collecting the data into `data` when given.
ChunkWalk walk_chunks(std::string_view body, std::string* data) {
    std::size_t at = 0;
    while (true) {
        const std::size_t line_end = body.find("\r\n", at);
        if (line_end == std::string_view::npos) return ChunkWalk::Partial;
        std::string_view line = body.substr(at, line_end - at);
        // A malformed size line makes device_reply_whole stop waiting and read_device_reply then
        // fail.
        if (!core::is_valid_utf8(line)) return ChunkWalk::Malformed;
        // Extensions after ';' are dropped, e.g. '1a;x=y' reads as 26.
        line = core::ascii::trim_space(line.substr(0, line.find(';')));
        const auto size = parse_chunk_size(line);
        if (!size) return ChunkWalk::Malformed;
        // The walk ends at the zero-size chunk; nothing after it is read.
        if (*size == 0) return ChunkWalk::Whole;
        at = line_end + 2;
        const std::size_t left = body.size() - at;
        // A size of 5 needs at least 7 bytes after the size line, the data and two for its line
        // ending, else more must arrive.
        if (*size > left || left - *size < 2) return ChunkWalk::Partial;
        if (data) data->append(body.substr(at, static_cast<std::size_t>(*size)));
        at += static_cast<std::size_t>(*size) + 2;
    }
}

}  // namespace

std::string device_request_head(const core::Url& url, std::string_view method,
                                const DeviceHeaders& headers, std::size_t body_size) {
    // Path and query form the target; the fragment is never sent.
    std::string target = url.pathname();
    if (const auto& query = url.record().query) target += "?" + *query;
    std::string head;
    head.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: ");
    head.append(url.host());
    head.append("\r\nConnection: close\r\nUser-Agent: KARVO UPnP/1.0\r\n");
    for (const auto& [name, value] : headers)
        head.append(name).append(": ").append(value).append("\r\n");
    // Every method but GET states a length, even 0 for an empty body.
    if (method != "GET")
        head.append("Content-Length: ").append(std::to_string(body_size)).append("\r\n");
    head.append("\r\n");
    return head;
}

std::optional<std::string> decode_chunked_reply(std::string_view body) {
    std::string data;
    if (walk_chunks(body, &data) != ChunkWalk::Whole) return std::nullopt;
    return data;
}

bool device_reply_whole(std::string_view raw) {
    const std::size_t split = raw.find("\r\n\r\n");
    if (split == std::string_view::npos) return false;
    const std::string_view head = raw.substr(0, split);
    const std::string_view body = raw.substr(split + 4);
    // A malformed chunked body counts as whole so reading stops; only a partial one waits.
    if (head_is_chunked(head)) return walk_chunks(body, nullptr) != ChunkWalk::Partial;
    const std::optional<std::size_t> length = declared_length(head);
    // Without a usable Content-Length the reply is never whole here, so reading goes on until end
    // of stream.
    return length && body.size() >= *length;
}

std::expected<DeviceReply, DeviceCallError> read_device_reply(std::string_view raw) {
    const std::size_t split = raw.find("\r\n\r\n");
    if (split == std::string_view::npos) return std::unexpected(device_call::Unreadable{});
    const std::string_view head = raw.substr(0, split);
    // Only the head must be valid UTF-8; the body is left as sent.
    if (!core::is_valid_utf8(head)) return std::unexpected(device_call::Unreadable{});
    const auto word = status_word(head);
    const auto status = word ? parse_status(*word) : std::nullopt;
    if (!status) return std::unexpected(device_call::Unreadable{});
    DeviceReply reply{*status, std::string(raw.substr(split + 4))};
    if (!head_is_chunked(head)) {
        // Bytes past the declared body belong to no reply of ours.
        if (const auto length = declared_length(head); length && reply.body.size() > *length) {
            reply.body.resize(*length);
        }
    } else {
        // A chunked body that fails to decode makes the whole reply unreadable, even with a
        // readable status.
        auto decoded = decode_chunked_reply(reply.body);
        if (!decoded) return std::unexpected(device_call::Unreadable{});
        reply.body = std::move(*decoded);
    }
    return reply;
}

}  // namespace karvo
