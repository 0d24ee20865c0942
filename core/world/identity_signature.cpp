/*
 * Builds a comparable snapshot of which keys each active entity holds, so two worlds can be
 * checked for the same bindings without comparing whole entities.
 */
#include "core/world/identity_signature.hpp"

#include "core/text/sort_texts.hpp"

namespace karvo::core {

IdentitySignature identity_signature(const World& world) {
    IdentitySignature out;
    for (const auto& [id, entity] : world.entities) {
        if (!entity.is_active()) continue;
        std::vector<std::string> texts;
        texts.reserve(entity.identity_keys.size());
        for (const auto& key : entity.identity_keys) texts.push_back(key_text(key));
        sort_strings(texts);
        out.emplace_back(id, std::move(texts));
    }
    return out;
}

}  // namespace karvo::core
