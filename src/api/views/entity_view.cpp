/*
 * Serializes an entity as a JSON object with its keys in alphabetical order. When a listing is
 * given, its "background" and "icon" go in at their sorted places. entity_json reuses the same
 * writer and parses the text back into a tree, so the streamed form and the tree form share one
 * definition of the shape.
 */
#include "src/api/views/entity_view.hpp"

#include "core/base/ip_addr.hpp"
#include "src/http/http_message.hpp"
#include "src/http/json_stream.hpp"
#include "src/names/device_keys.hpp"

namespace karvo {

void write_entity(core::json::CompactWriter& out, const core::Entity& entity,
                  const EntityListing* listing) {
    out.begin_object();
    out.key("absorbed_by");
    if (entity.absorbed_by) {
        out.string(core::id_text(*entity.absorbed_by));
    } else {
        out.null();
    }
    out.key("aliases").begin_array();
    for (const std::string& alias : entity.aliases) out.string(alias);
    out.end_array();
    // Placed between "aliases" and "display_name" so the keys stay sorted; "icon" likewise sits
    // between "forgotten" and "id".
    if (listing) {
        out.key("background");
        if (listing->background) {
            write_json_value(out, *listing->background);
        } else {
            // A listing without background services still gets an empty array, never null.
            out.begin_array().end_array();
        }
    }
    out.key("display_name").string(entity.display_name);
    out.key("forgotten").boolean(entity.forgotten);
    if (listing) {
        out.key("icon");
        write_optional_string(out, listing->icon);
    }
    out.key("id").string(core::id_text(entity.id));
    // Any kind other than Site is written as "device".
    out.key("kind").string(entity.kind == core::EntityKind::Site ? "site" : "device");
    out.key("locators").begin_array();
    for (const core::Locator& locator : entity.locators) {
        // One word, without the hyphen of the stored form: "linklocal".
        out.begin_object()
            .key("ip")
            .string(core::ip_text(locator.ip))
            .key("scope")
            .string(lower_ascii(core::json_name(locator.scope)))
            .end_object();
    }
    out.end_array();
    out.key("macs").begin_array();
    for (const core::IdentityKey& key : entity.identity_keys) {
        // Only MAC-class identity keys are listed; keys of other classes are left out.
        if (key.key_class == core::KeyClass::Mac) out.string(key.value);
    }
    out.end_array();
    out.key("name_key").string(device_key(entity));
    out.key("presence").string(core::stored_text(entity.presence));
    out.end_object();
}

JsonValue entity_json(const core::Entity& entity) {
    core::json::CompactWriter out;
    write_entity(out, entity);
    // The round trip through text costs a parse but keeps write_entity as the only place that
    // decides the object's shape.
    return JsonValue::parse(out.text());
}

}  // namespace karvo
