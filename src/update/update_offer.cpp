/*
 * Keeps the process's single update offer and turns it into JSON. Route handlers read and change
 * it only under its lock. offer_json reports the phase as text and marks the offer "automatic"
 * unless the running build is a development build.
 */
#include "src/update/update_offer.hpp"

#include "src/update/version.hpp"

namespace karvo {

std::string_view update_phase_text(UpdatePhase phase) {
    switch (phase) {
        case UpdatePhase::Available:
            return "available";
        case UpdatePhase::Downloading:
            return "downloading";
        case UpdatePhase::Installing:
            return "installing";
        case UpdatePhase::Restarting:
            return "restarting";
        case UpdatePhase::Failed:
            return "failed";
    }
    // Reached only if `phase` holds a value outside the enumerators, for example from a cast; such
    // a value reads as "available".
    return "available";
}

bool is_busy(UpdatePhase phase) {
    return phase == UpdatePhase::Downloading || phase == UpdatePhase::Installing ||
           phase == UpdatePhase::Restarting;
}

Locked<UpdateOffer>& update_offer() {
    // A function-local static is built once, on the first call, with thread-safe initialisation,
    // so every caller shares this same offer.
    static Locked<UpdateOffer> offer{UpdateOffer{}};
    return offer;
}

JsonValue offer_json(const UpdateOffer& offer, std::string_view running_version) {
    if (!offer.version) return nullptr;
    JsonValue out = JsonValue::object();
    out["version"] = *offer.version;
    // True only while the ignored text equals the announced version, so an ignore of an older
    // announcement stops counting once a newer version is announced.
    out["ignored"] = offer.ignored.has_value() && *offer.ignored == *offer.version;
    out["phase"] = std::string(update_phase_text(offer.phase));
    out["error"] = offer.error ? JsonValue(*offer.error) : JsonValue(nullptr);
    out["automatic"] = !is_development_build(running_version);
    return out;
}

JsonValue update_offer_json() {
    auto& offer = update_offer();
    std::scoped_lock lock(offer.lock);
    return offer_json(offer.value);
}

}  // namespace karvo
