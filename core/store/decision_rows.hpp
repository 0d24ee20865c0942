#pragma once

#include <string>
#include <vector>

#include "core/base/timestamp.hpp"

namespace karvo::core {

struct World;

// One row of `decisions`, rebuilt at every save from the traces decisions leave in the world.
struct DecisionRow {
    std::string id;       // "retract:{o}", "forget:{e}", "separate:{a}:{b}"
    std::string kind;     // "retract", "forget", "separate"
    std::string payload;  // compact JSON object of id texts
    Timestamp at;
    friend bool operator==(const DecisionRow&, const DecisionRow&) = default;
};

// Retractions (by observation id), then forgettings (by entity id, dated at the entity's
// creation), then separations (dated at the creation of the first entity, or the Unix epoch
// when it is gone).
std::vector<DecisionRow> decision_rows(const World& world);

}  // namespace karvo::core
