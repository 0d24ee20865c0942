#pragma once

#include <vector>

#include "core/base/ids.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

// What the records written since the last look changed for the world actor: whether readers
// see something new (live entities' names and presence, capabilities' names, presence and
// number of endpoints), whether the store must save (that, or observation times in whole
// seconds, or the separated pairs), and which rows came or went. A record written but left
// equal changes nothing.
struct RecordChanges {
    bool projection = false;
    bool persistence = false;
    std::vector<CapabilityId> removed_capabilities;  // in id order
    std::vector<EntityId> touched_entities;          // in id order
};

// Starts keeping the records' values before their first write; costs a copy of each record
// a command writes. Until then world_record_changes sees nothing but the separated pairs.
void track_record_changes(World& world);

// Compares the records written since the last call (or since tracking started) with what
// they were, then starts a new round.
RecordChanges world_record_changes(World& world);

}  // namespace karvo::core
