/*
 * Reads a HostChoice, which is an object tagged by its "mode" member. read_any first takes the
 * whole value as JSON. choose then checks its shape and dispatches on the mode word. For the two
 * modes that carry data, only_field insists on exactly one extra text member. Errors from choose
 * are built from the value alone, so read_host_choice passes them through the reader's place
 * before returning.
 */
#include "core/codecs/host_choice.hpp"

#include <array>
#include <optional>

#include "core/json/any_value.hpp"
#include "core/json/values.hpp"

namespace karvo::core {

namespace {

using namespace json;

// These are the words offered in an unknown-variant error, listed in the order of the variant's
// alternatives.
constexpr std::array<std::string_view, 4> kModes = {"auto", "keep", "entity", "new"};

// The one text field of "entity" or "new", from the members other than "mode".
std::expected<std::string, ReadError> only_field(const nlohmann::json& object,
                                                 std::string_view field) {
    const std::array<std::string_view, 1> expected = {field};
    const nlohmann::json* value = nullptr;
    // Any member other than "mode" and the wanted field fails at once. For example,
    // {"mode":"new","label":"x","extra":1} reports "extra" as unknown.
    for (const auto& [key, member] : object.items()) {
        if (key == "mode") continue;
        if (key != field) return std::unexpected(unknown_field(key, expected));
        value = &member;
    }
    // This is checked only after the loop, so an unknown key is reported before a missing field.
    if (!value) return std::unexpected(missing_field(field));
    // A present field must be text. For example, {"mode":"entity","entity_id":5} fails as an
    // invalid type, not as a missing field.
    if (!value->is_string())
        return std::unexpected(invalid_type(describe_value(*value), "a string"));
    return value->get<std::string>();
}

std::expected<HostChoice, ReadError> choose(const nlohmann::json& value) {
    if (!value.is_object())
        return std::unexpected(
            invalid_type(describe_value(value), "internally tagged enum HostChoice"));
    const auto mode = value.find("mode");
    if (mode == value.end()) return std::unexpected(missing_field("mode"));
    if (!mode->is_string()) return std::unexpected(invalid_type(describe_value(*mode), "a string"));
    const auto& word = mode->get_ref<const std::string&>();
    // Auto and Keep never look at the other members, so {"mode":"keep","label":"x"} is still Keep.
    if (word == "auto") return HostChoice{HostChoice::Auto{}};
    if (word == "keep") return HostChoice{HostChoice::Keep{}};
    if (word == "entity") {
        auto id = only_field(value, "entity_id");
        if (!id) return std::unexpected(std::move(id.error()));
        return HostChoice{HostChoice::Entity{std::move(*id)}};
    }
    if (word == "new") {
        auto label = only_field(value, "label");
        if (!label) return std::unexpected(std::move(label.error()));
        return HostChoice{HostChoice::New{std::move(*label)}};
    }
    // A mode that is a string but none of the four words gets here, and the error lists kModes.
    return std::unexpected(unknown_variant(word, kModes));
}

}  // namespace

json::Status read_host_choice(json::Reader& r, HostChoice& out) {
    nlohmann::json value;
    if (auto s = read_any(r, value); !s) return s;
    auto chosen = choose(value);
    // choose works on a value that has already been read, so its error gets the reader's place
    // attached here.
    if (!chosen) return std::unexpected(r.place(std::move(chosen.error())));
    out = std::move(*chosen);
    return {};
}

json::Result<HostChoice> deserialize_host_choice(std::string_view text) {
    return read_document_as<HostChoice>(text, read_host_choice);
}

}  // namespace karvo::core
