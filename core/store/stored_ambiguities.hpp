#pragma once

#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/base/ids.hpp"
#include "core/identity/ambiguity.hpp"
#include "core/store/meta_rows.hpp"
#include "core/store/sqlite.hpp"
#include "core/store/store_error.hpp"

namespace karvo::core {

// An ambiguity record as it is written: four texts, the entity ids as id texts.
struct StoredAmbiguityRecord {
    std::string key_class;
    std::string value;
    std::vector<std::string> entities;
    std::string reason;
};

// The same records in stored form, in list order; nothing is sorted or dropped.
std::vector<StoredAmbiguityRecord> stored_ambiguity_records(
    std::span<const AmbiguityRecord> records);

// The compact JSON array of objects {"class","value","entities","reason"}; [] for none.
std::string ambiguities_json(std::span<const StoredAmbiguityRecord> records);

// The records under the meta key `ambiguities` (none when the key is absent), in stored order.
// Fails with "ambiguities: {reader error}", "ambiguity id {text}: {reason}", "key class {text}"
// or "ambiguity {reason text}".
StoreResult<std::vector<AmbiguityRecord>> load_ambiguities(const MetaRows& meta);

// The `separations` rows, each pair smaller id first; a pair of one id twice is dropped. Fails
// with "separation id {text}: {reason}".
StoreResult<std::set<std::pair<EntityId, EntityId>>> load_separations(
    sqlite::Connection& connection);

}  // namespace karvo::core
