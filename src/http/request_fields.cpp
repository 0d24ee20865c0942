/*
 * Reads request fields: it percent-decodes text, splits query strings into pairs and extracts
 * query fields and typed path parameters. Each failure becomes the framework's 400 reply.
 * query_field and optional_query_field both go through single_field, which reparses the whole
 * query on each call. The typed path readers first take their text from path_param.
 */
#include "src/http/request_fields.hpp"

#include <algorithm>
#include <charconv>

#include "core/base/ascii.hpp"
#include "core/base/unicode.hpp"
#include "src/http/error_replies.hpp"

namespace karvo {

namespace {

// Escapes that are not "%" and two hex digits are kept as written.
std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The test i + 2 < size needs both hex digits to be present, so a trailing "%4" or a "%zz"
        // is copied as written.
        if (c == '%' && i + 2 < text.size() && core::ascii::hex_value(text[i + 1]) >= 0 &&
            core::ascii::hex_value(text[i + 2]) >= 0) {
            // Two hex digits make one byte, so "%41" gives 'A'. Adding 2 here, plus the loop's own
            // increment, moves past the whole escape.
            out += static_cast<char>(core::ascii::hex_value(text[i + 1]) * 16 + core::ascii::hex_value(text[i + 2]));
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::expected<std::optional<std::string>, Response> single_field(const Request& request,
                                                                 std::string_view name) {
    std::optional<std::string> found;
    for (auto& [key, value] : parse_query(request.query)) {
        if (key != name) continue;
        // A second occurrence of the decoded name fails, even when it carries the same value.
        if (found) return std::unexpected(query_rejection_reply("duplicate field `" + key + "`"));
        found = std::move(value);
    }
    return found;
}

}  // namespace

std::expected<std::string, std::string> percent_decode_utf8(std::string_view text) {
    // Here "+" stays a plus sign; only query parsing reads it as a space.
    std::string out = percent_decode(text, false);
    if (!core::is_valid_utf8(out))
        return std::unexpected("Cannot parse `" + std::string(text) + "` to a UTF-8 string");
    return out;
}

std::vector<std::pair<std::string, std::string>> parse_query(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto piece = query.substr(0, amp);
        // After the last "&" the rest becomes empty and the loop ends; in "a&&b" the empty middle
        // piece is skipped.
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;
        const auto eq = piece.find('=');
        const auto name = piece.substr(0, eq);
        // A piece without "=" gets an empty value, so "flag" and "flag=" parse the same.
        const auto value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
        out.emplace_back(core::to_valid_utf8(percent_decode(name, true)),
                         core::to_valid_utf8(percent_decode(value, true)));
    }
    return out;
}

std::expected<std::string, Response> query_field(const Request& request, std::string_view name) {
    auto field = single_field(request, name);
    if (!field) return std::unexpected(std::move(field.error()));
    // Only a field that was never given is missing; "name=" is present and returns an empty
    // string.
    if (!*field)
        return std::unexpected(query_rejection_reply("missing field `" + std::string(name) + "`"));
    return std::move(**field);
}

std::expected<std::optional<std::string>, Response> optional_query_field(const Request& request,
                                                                         std::string_view name) {
    return single_field(request, name);
}

std::expected<std::string, Response> path_param(const Request& request, std::string_view name) {
    const auto value = request.param(name);
    if (!value)
        return std::unexpected(invalid_url_reply("no path parameter `" + std::string(name) + "`"));
    return std::string(*value);
}

std::expected<core::u128, Response> path_param_u128(const Request& request, std::string_view name) {
    auto text = path_param(request, name);
    if (!text) return std::unexpected(std::move(text.error()));
    auto value = core::parse_u128(*text);
    if (!value)
        return std::unexpected(
            invalid_url_reply("Cannot parse `" + *text + "` to a `u128`: " + value.error()));
    return *value;
}

std::expected<std::int64_t, Response> path_param_i64(const Request& request,
                                                     std::string_view name) {
    auto text = path_param(request, name);
    if (!text) return std::unexpected(std::move(text.error()));
    std::string_view digits = *text;
    // from_chars does not accept "+", so one leading plus is removed first; "+42" gives 42. Empty
    // text, trailing characters and out-of-range values are refused, so "42x" fails.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || res.ec != std::errc() || res.ptr != digits.data() + digits.size())
        return std::unexpected(invalid_url_reply("Cannot parse `" + *text + "` to an `i64`"));
    return value;
}

std::optional<std::string_view> accept_language_text(const Request& request) {
    const auto value = request.header("accept-language");
    if (!value) return std::nullopt;
    // A single byte outside visible ASCII, space and tab makes the header count as absent.
    const bool text = std::ranges::all_of(*value, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= 0x20 && byte <= 0x7E) || byte == '\t';
    });
    if (!text) return std::nullopt;
    return value;
}

}  // namespace karvo
