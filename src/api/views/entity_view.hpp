#pragma once

#include <optional>
#include <string>

#include "core/json/json_text.hpp"
#include "core/json/writer.hpp"
#include "core/world/records.hpp"

namespace karvo {

// What the start page's entity list adds to each entity: its background services (an array)
// and its icon hash or null.
struct EntityListing {
    const JsonValue* background = nullptr;  // none: an empty array
    std::optional<std::string> icon;
};

// {"absorbed_by", "aliases", "display_name", "forgotten", "id", "kind", "locators", "macs",
// "name_key", "presence"}, with "background" and "icon" in their places when listed.
void write_entity(core::json::CompactWriter& out, const core::Entity& entity,
                  const EntityListing* listing = nullptr);
// The same as a tree, for answers that add to it.
JsonValue entity_json(const core::Entity& entity);

}  // namespace karvo
