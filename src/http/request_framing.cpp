#include "src/http/request_framing.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace karvo {

namespace {

std::string_view trim_ows(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The codings of every Transfer-Encoding field, in order; empty list elements are skipped.
std::vector<std::string_view> transfer_codings(const Request& request) {
    std::vector<std::string_view> codings;
    for (const HttpHeader& header : request.headers) {
        if (header.name != "transfer-encoding") continue;
        std::string_view rest = header.value;
        for (;;) {
            const auto comma = rest.find(',');
            const std::string_view item = trim_ows(rest.substr(0, comma));
            if (!item.empty()) codings.push_back(item);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return codings;
}

bool has_differing_hosts(const Request& request) {
    const std::string* first = nullptr;
    for (const HttpHeader& header : request.headers) {
        if (header.name != "host") continue;
        if (first == nullptr) {
            first = &header.value;
        } else if (header.value != *first) {
            return true;
        }
    }
    return false;
}

bool has_transfer_encoding(const Request& request) {
    for (const HttpHeader& header : request.headers) {
        if (header.name == "transfer-encoding") return true;
    }
    return false;
}

}  // namespace

std::optional<Response> framing_refusal(const Request& request) {
    if (!request.target.starts_with('/')) return malformed_request_reply();
    if (has_differing_hosts(request)) return malformed_request_reply();
    if (has_transfer_encoding(request)) {
        // Only "chunked" is decoded; reading any other coding as chunked or as no body at all
        // would take the wrong bytes for the body or for the next request.
        const auto codings = transfer_codings(request);
        if (codings.size() != 1 || !iequals_ascii(codings.front(), "chunked")) {
            return text_reply(501, "Not Implemented");
        }
    }
    return std::nullopt;
}

Response head_too_large_reply() {
    return text_reply(431, "Request Header Fields Too Large");
}

Response malformed_request_reply() {
    return text_reply(400, "Bad Request");
}

}  // namespace karvo
