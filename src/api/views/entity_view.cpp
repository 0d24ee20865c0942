#include "src/api/views/entity_view.hpp"

#include "core/base/ip_addr.hpp"
#include "src/api/names/device_keys.hpp"
#include "src/http/http_message.hpp"

namespace karvo {
namespace {

JsonValue locator_json(const core::Locator& locator) {
    JsonValue object = JsonValue::object();
    object["ip"] = core::ip_text(locator.ip);
    // One word, without the hyphen of the stored form: "linklocal".
    object["scope"] = lower_ascii(core::json_name(locator.scope));
    return object;
}

}  // namespace

JsonValue entity_json(const core::Entity& entity) {
    JsonValue object = JsonValue::object();
    object["id"] = core::id_text(entity.id);
    object["kind"] = entity.kind == core::EntityKind::Site ? "site" : "device";
    object["display_name"] = entity.display_name;
    object["presence"] = core::stored_text(entity.presence);
    object["aliases"] = entity.aliases;
    object["forgotten"] = entity.forgotten;
    object["absorbed_by"] =
        entity.absorbed_by ? JsonValue(core::id_text(*entity.absorbed_by)) : JsonValue(nullptr);
    JsonValue locators = JsonValue::array();
    for (const core::Locator& locator : entity.locators) locators.push_back(locator_json(locator));
    object["locators"] = std::move(locators);
    JsonValue macs = JsonValue::array();
    for (const core::IdentityKey& key : entity.identity_keys) {
        if (key.key_class == core::KeyClass::Mac) macs.push_back(key.value);
    }
    object["macs"] = std::move(macs);
    object["name_key"] = device_key(entity);
    return object;
}

}  // namespace karvo
