#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/json/reader.hpp"

namespace karvo::core {

// How a manual entry chooses its host, tagged by "mode".
struct HostChoice {
    struct Auto {
        friend bool operator==(const Auto&, const Auto&) = default;
    };
    struct Keep {
        friend bool operator==(const Keep&, const Keep&) = default;
    };
    struct Entity {
        std::string entity_id;  // decimal text; resolving it is the manual-entry code's work
        friend bool operator==(const Entity&, const Entity&) = default;
    };
    struct New {
        std::string label;
        friend bool operator==(const New&, const New&) = default;
    };
    std::variant<Auto, Keep, Entity, New> choice;

    friend bool operator==(const HostChoice&, const HostChoice&) = default;
};

// Reads the next value as a host choice. The object is taken whole first, as a value in which
// a repeated key keeps its last occurrence, so "mode" may stand anywhere; "auto" and "keep"
// ignore every other member, "entity" and "new" need exactly their one text field.
json::Status read_host_choice(json::Reader& r, HostChoice& out);

// A whole document holding one host choice.
json::Result<HostChoice> deserialize_host_choice(std::string_view text);

}  // namespace karvo::core
