/*
 * Gathers the pins of a payload's Entry attributes in payload order, and picks the first of them
 * for an observation.
 */
#include "core/world/ingest_entry_pins.hpp"

#include "core/text/uuid_text.hpp"

namespace karvo::core {

std::vector<std::string> entry_pins(std::span<const Attribute> payload) {
    std::vector<std::string> pins;
    for (const auto& attribute : payload) {
        const auto* entry = attribute_if<attr::Entry>(attribute);
        if (!entry) continue;
        // An entry whose pin normalize_uuid rejects is dropped rather than kept as an empty pin.
        if (auto pin = normalize_uuid(entry->pin)) pins.push_back(std::move(*pin));
    }
    return pins;
}

std::optional<std::string> first_entry_pin(const Observation& observation) {
    auto pins = entry_pins(observation.payload);
    if (pins.empty()) return std::nullopt;
    return std::move(pins.front());
}

}  // namespace karvo::core
