/*
 * Turns a create or update body into checked BookmarkFields. read_input reads the JSON record with
 * url required, name, alias and icon optional, and unknown keys refused. read_bookmark_input then
 * applies the address rule, then the name and alias label rules, and stops at the first failure
 * with a 400 answer. A blank or absent name falls back to the address's host. bookmark_page_url
 * and the two error builders are standalone helpers that the other bookmark files also call.
 */
#include "src/bookmarks/bookmark_input.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "core/base/unicode.hpp"
#include "core/json/values.hpp"
#include "core/text/ascii.hpp"
#include "core/url/url.hpp"

namespace karvo {
namespace {

namespace json = core::json;

// Counted in Unicode scalar values after trimming, not in bytes, so 80 three-byte characters still
// pass.
constexpr std::size_t kLabelLimit = 80;
constexpr std::string_view kBadName = "名称最多 80 个字，不能含控制字符";

// True only for exactly 64 characters, each in 0-9 or a-f; upper-case hex fails, and the hash is
// then dropped.
bool is_icon_hash(std::string_view text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

struct Input {
    std::string url;
    std::optional<std::string> name;
    std::optional<std::string> alias;
    std::optional<std::string> icon;
};

json::Status read_input(json::Reader& reader, Input& out) {
    static constexpr std::array<json::FieldSpec, 4> kFields{{
        {"url", json::FieldRule::Required},
        {"name", json::FieldRule::Optional},
        {"alias", json::FieldRule::Optional},
        {"icon", json::FieldRule::Optional},
    }};
    static constexpr json::RecordSpec kSpec{"struct Input", kFields, json::UnknownKeys::Refuse};
    // The index is the field's position in kFields, so the cases must stay in the same order as
    // that list; the default branch reads the fourth field, icon.
    return json::read_record(reader, kSpec, [&](std::size_t index, json::Reader& r) {
        switch (index) {
            case 0:
                return json::read_string(r, out.url);
            case 1:
                return json::read_optional(r, out.name, json::read_string);
            case 2:
                return json::read_optional(r, out.alias, json::read_string);
            default:
                return json::read_optional(r, out.icon, json::read_string);
        }
    });
}

}  // namespace

std::expected<std::optional<std::string>, BookmarkRuleError> check_bookmark_label(
    const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string_view trimmed = core::trim_white_space(*text);
    if (trimmed.empty()) return std::nullopt;
    if (core::count_scalar_values(trimmed) > kLabelLimit ||
        core::contains_control_character(trimmed)) {
        return std::unexpected(BookmarkRuleError{"bad_name", std::string(kBadName)});
    }
    // The trimmed form is what gets stored, so "  Home " becomes "Home".
    return std::string(trimmed);
}

std::optional<std::string> bookmark_page_url(std::string_view text) {
    auto url = core::parse_url(text);
    // Unparsable text or any other scheme, such as ftp or mailto, gives no page address, so
    // neither inspection nor the icon fetch runs for it.
    if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
    return url->href_without_fragment();
}

std::expected<BookmarkFields, Response> read_bookmark_input(std::string_view body) {
    auto input = json::read_object_document_as<Input>(body, read_input);
    if (!input) return std::unexpected(bookmark_error(400, "bad_request", kBadBookmarkBody));
    auto url = parse_bookmark_url(input->url);
    if (!url) return std::unexpected(bookmark_error(400, url.error().code, url.error().message));
    auto name = check_bookmark_label(input->name);
    if (!name) return std::unexpected(bookmark_error(400, name.error().code, name.error().message));
    auto alias = check_bookmark_label(input->alias);
    if (!alias) {
        return std::unexpected(bookmark_error(400, alias.error().code, alias.error().message));
    }
    BookmarkFields fields;
    // This must run before url is moved on the next line, because url->host is read from the same
    // parsed address; a name of only spaces therefore shows the host.
    fields.name = *name ? std::move(**name) : url->host;
    fields.url = std::move(*url);
    fields.alias = std::move(*alias);
    // An icon hash of another form is dropped as if none had been sent.
    if (input->icon && is_icon_hash(*input->icon)) fields.icon = std::move(input->icon);
    return fields;
}

Response bookmark_error(std::uint16_t status, std::string_view code, std::string_view message) {
    return api_error_reply(ApiError{status, std::string(code), std::string(message), {}, {}});
}

Response duplicate_bookmark_error(std::string_view existing_id) {
    return api_error_reply(ApiError{
        409, "duplicate", "已经有这个地址的书签", {}, JsonValue(std::string(existing_id))});
}

}  // namespace karvo
