/*
 * Reads a manual-entry request body into EntryInput. parse_entry_input first requires the whole
 * body to be one JSON document. It then refuses any pin key before looking at field types, so a
 * body carrying a pin is "pin_forbidden" even if it is otherwise malformed. read_fields then walks
 * the members once and accepts only the six known names.
 */
#include "src/entries/entry_input.hpp"

#include <array>

#include "core/json/any_value.hpp"
#include "core/json/reader.hpp"
#include "src/entries/entry_errors.hpp"
#include "src/http/body_decoding.hpp"

namespace karvo {
namespace {

namespace json = core::json;

// Passed to unknown_field so that the error can name the accepted fields.
constexpr std::array<std::string_view, 6> kEntryFields = {"url",   "name", "kind",
                                                     "alias", "host", "follow"};
constexpr std::array<std::string_view, 3> kPinKeys = {"pin", "capability_pin", "host_pin"};

bool has_pin_key(const nlohmann::json& object) {
    for (std::string_view key : kPinKeys) {
        if (object.contains(key)) return true;
    }
    return false;
}

Reject shape_reject(const json::ReadError& error) {
    return make_reject(400, "bad_request", error.message);
}

// Only a JSON string is accepted; numbers and booleans are not converted.
std::expected<std::string, json::ReadError> text_of(const nlohmann::json& value) {
    if (!value.is_string())
        return std::unexpected(json::invalid_type(json::describe_value(value), "a string"));
    return value.get<std::string>();
}

// A text field that may be missing or null.
std::expected<std::optional<std::string>, json::ReadError> optional_text_member(
    const nlohmann::json& value) {
    // A null value counts as absent, the same as a missing key.
    if (value.is_null()) return std::nullopt;
    auto text = text_of(value);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::optional<std::string>(std::move(*text));
}

std::expected<EntryInput, json::ReadError> read_fields(const nlohmann::json& value) {
    if (!value.is_object()) {
        return std::unexpected(
            json::invalid_type(json::describe_value(value), "struct EntryInput"));
    }
    EntryInput input;
    bool has_url = false;
    for (const auto& [key, member] : value.items()) {
        // url must be present and must be a string; unlike the optional texts, a null url is
        // refused.
        if (key == "url") {
            auto url = text_of(member);
            if (!url) return std::unexpected(std::move(url.error()));
            input.url = std::move(*url);
            has_url = true;
        } else if (key == "name" || key == "kind" || key == "alias") {
            auto text = optional_text_member(member);
            if (!text) return std::unexpected(std::move(text.error()));
            (key == "name"   ? input.name
             : key == "kind" ? input.kind
                             : input.alias) = std::move(*text);
        } else if (key == "host") {
            // The host choice has its own reader; it gets the member back as a document.
            auto host = core::deserialize_host_choice(member.dump());
            if (!host) return std::unexpected(std::move(host.error()));
            input.host = std::move(*host);
        } else if (key == "follow") {
            // Anything but a boolean or null is refused. A null leaves follow unset, which the
            // host resolution treats as keeping an earlier "off".
            if (member.is_boolean()) {
                input.follow = member.get<bool>();
            } else if (!member.is_null()) {
                return std::unexpected(
                    json::invalid_type(json::describe_value(member), "a boolean"));
            }
        } else {
            return std::unexpected(json::unknown_field(key, kEntryFields));
        }
    }
    if (!has_url) return std::unexpected(json::missing_field("url"));
    return input;
}

}  // namespace

std::expected<EntryInput, Reject> parse_entry_input(std::string_view body) {
    nlohmann::json value;
    json::Reader reader(body);
    auto read = json::read_any(reader, value);
    // end_document refuses content after the first value, so a body of "{} {}" is "bad_json".
    if (read) read = reader.end_document();
    if (!read) return std::unexpected(bad_json_reject("请求不是合法的 JSON"));

    if (value.is_object()) {
        // The host check looks only one level down, and only when host is an object. A pin key
        // nested deeper is left to the host choice reader.
        const bool forbidden = has_pin_key(value) || [&] {
            const auto host = value.find("host");
            return host != value.end() && host->is_object() && has_pin_key(*host);
        }();
        if (forbidden) {
            return std::unexpected(
                make_reject(400, "pin_forbidden", "pin 由服务端分配，请求里不能出现"));
        }
    }
    auto input = read_fields(value);
    if (!input) return std::unexpected(shape_reject(input.error()));
    return std::move(*input);
}

}  // namespace karvo
