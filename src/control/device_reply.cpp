#include "src/control/device_reply.hpp"

#include <cstdint>

#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim_ascii(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::uint64_t> parse_chunk_size(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t size = 0;
    for (char c : text) {
        const int digit = hex_value(c);
        if (digit < 0 || size > (UINT64_MAX >> 4)) return std::nullopt;
        size = (size << 4) | static_cast<std::uint64_t>(digit);
    }
    return size;
}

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
    std::string_view line = head.substr(0, head.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::size_t at = 0;
    std::string_view words[2];
    for (std::size_t n = 0; n < 2; ++n) {
        while (at < line.size() && is_space(line[at])) ++at;
        if (at == line.size()) return std::nullopt;
        const std::size_t start = at;
        while (at < line.size() && !is_space(line[at])) ++at;
        words[n] = line.substr(start, at - start);
    }
    return words[1];
}

bool is_chunked(std::string_view head) {
    std::size_t start = 0;
    while (start <= head.size()) {
        std::size_t end = head.find('\n', start);
        if (end == std::string_view::npos) end = head.size();
        const std::string line = core::ascii_lowercase(head.substr(start, end - start));
        if (line.starts_with("transfer-encoding:") && line.find("chunked") != std::string::npos) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

std::string device_request_head(const core::Url& url, std::string_view method,
                                const DeviceHeaders& headers, std::size_t body_size) {
    std::string target = url.pathname();
    if (const auto& query = url.record().query) target += "?" + *query;
    std::string head;
    head.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: ");
    head.append(url.host());
    head.append("\r\nConnection: close\r\nUser-Agent: KARVO UPnP/1.0\r\n");
    for (const auto& [name, value] : headers)
        head.append(name).append(": ").append(value).append("\r\n");
    if (method != "GET")
        head.append("Content-Length: ").append(std::to_string(body_size)).append("\r\n");
    head.append("\r\n");
    return head;
}

std::optional<std::string> decode_chunked_reply(std::string_view body) {
    std::string data;
    std::size_t at = 0;
    while (true) {
        const std::size_t line_end = body.find("\r\n", at);
        if (line_end == std::string_view::npos) return std::nullopt;
        std::string_view line = body.substr(at, line_end - at);
        if (!core::is_valid_utf8(line)) return std::nullopt;
        line = trim_ascii(line.substr(0, line.find(';')));
        const auto size = parse_chunk_size(line);
        if (!size) return std::nullopt;
        if (*size == 0) return data;
        at = line_end + 2;
        const std::size_t left = body.size() - at;
        if (*size > left || left - *size < 2) return std::nullopt;
        data.append(body.substr(at, static_cast<std::size_t>(*size)));
        at += static_cast<std::size_t>(*size) + 2;
    }
}

std::expected<DeviceReply, DeviceCallError> read_device_reply(std::string_view raw) {
    const std::size_t split = raw.find("\r\n\r\n");
    if (split == std::string_view::npos) return std::unexpected(device_call::Unreadable{});
    const std::string_view head = raw.substr(0, split);
    if (!core::is_valid_utf8(head)) return std::unexpected(device_call::Unreadable{});
    const auto word = status_word(head);
    const auto status = word ? parse_status(*word) : std::nullopt;
    if (!status) return std::unexpected(device_call::Unreadable{});
    DeviceReply reply{*status, std::string(raw.substr(split + 4))};
    if (is_chunked(head)) {
        auto decoded = decode_chunked_reply(reply.body);
        if (!decoded) return std::unexpected(device_call::Unreadable{});
        reply.body = std::move(*decoded);
    }
    return reply;
}

}  // namespace karvo
