#pragma once

#include <span>
#include <vector>

#include "core/base/identity_key.hpp"
#include "core/base/ids.hpp"
#include "core/facts/observed_facts.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

// The services an observation brings to `entity`: each one whose endpoints all have a service
// type denied for the entity is dropped (one allowed endpoint keeps it whole), then the
// manual entry's services follow unfiltered.
std::vector<CapabilityFact> filter_capabilities(EntityId entity,
                                                std::span<const CapabilityFact> capabilities,
                                                std::span<const CapabilityFact> entry_capabilities);

// Replaces the observation's support edges by those of its facts: the entity (when a key other
// than an address names it), its addresses, and each service with its endpoints, created or
// recognised under another protocol as needed. A service left with no support at all is
// removed. Appends CapabilityUpserted, then for removed services CapabilityPresence and
// EntityUpserted.
void ingest_support(World& world, EntityId entity, ObservationId observation,
                    std::span<const IdentityKey> keys, std::span<const LocatorFact> locators,
                    std::span<const CapabilityFact> capabilities,
                    std::vector<WorldChange>& changes);

}  // namespace karvo::core
