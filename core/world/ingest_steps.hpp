#pragma once

#include <string>
#include <vector>

#include "core/facts/observed_facts.hpp"
#include "core/world/world.hpp"

namespace karvo::core {

// The parts of one ingest that live in their own files.

// World::ingest_observation for an observation whose payload fingerprint the caller knows. The
// second form copies the observation only when it is stored as a new one. `derived`, when
// given, holds the facts of its payload (taken over).
void ingest_fingerprinted(World& world, Observation&& observation, const std::string& fingerprint,
                          std::vector<WorldChange>& changes, ObservedFacts* derived = nullptr);
void ingest_fingerprinted(World& world, const Observation& observation,
                          const std::string& fingerprint, std::vector<WorldChange>& changes,
                          ObservedFacts* derived = nullptr);

// Stores the observation, or refreshes the active one with the same source and payload
// fingerprint; gives the id of the stored observation. Appends ObservationRecorded for a new one.
// The second form copies the observation only when it stores it. `stored_new`, when given,
// tells whether the observation was stored as a new one (else it repeated a stored one).
ObservationId record_observation(World& world, Observation&& observation,
                                 const std::string& fingerprint, std::vector<WorldChange>& changes,
                                 bool* stored_new = nullptr);
ObservationId record_observation(World& world, const Observation& observation,
                                 const std::string& fingerprint, std::vector<WorldChange>& changes,
                                 bool* stored_new = nullptr);

// Whether a "neighbor" observation only ties a MAC address to devices known at its addresses.
bool is_neighbor_tie(const Observation& observation, const ObservedFacts& facts);

// Binds the MAC to the current devices at each LAN address, merging several into the oldest,
// or records a conflict when they cannot be one device.
void tie_neighbor_mac(World& world, const ObservedFacts& facts, std::vector<WorldChange>& changes);

// Renames the entity to the best name hint when the hint ranks above its current name.
void rename_from_hints(World& world, EntityId entity, const ObservedFacts& facts,
                       std::vector<WorldChange>& changes);

}  // namespace karvo::core
