#pragma once

// The body of a manual-entry create or edit.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/codecs/host_choice.hpp"
#include "src/http/error_replies.hpp"

namespace karvo {

struct EntryInput {
    std::string url;
    std::optional<std::string> name;
    std::optional<std::string> kind;
    std::optional<std::string> alias;
    core::HostChoice host;  // auto when the body has none
    std::optional<bool> follow;
};

// Not JSON: 400 "bad_json". A pin key at the top or inside "host" (whatever its value): 400
// "pin_forbidden", before the shape is looked at. Any other mismatch: 400 "bad_request" with
// the reader's description. A repeated key counts once, with its last value.
std::expected<EntryInput, Reject> parse_entry_input(std::string_view body);

}  // namespace karvo
