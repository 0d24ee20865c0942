/*
 * Converts ambiguity records between the world's typed form and the stored form, which is one
 * compact JSON array kept under the meta key "ambiguities". It also reads the separations table.
 * Saving maps each record to a `StoredAmbiguityRecord` of texts, which `ambiguities_json` then
 * writes. Loading parses the whole JSON document into stored records, then converts each one back.
 * A bad id, key class or reason fails the whole load, with no partial list. Separation rows are
 * read one by one into a set, so a repeated pair counts once.
 */
#include "core/store/stored_ambiguities.hpp"

#include <array>

#include "core/base/enums.hpp"
#include "core/json/values.hpp"
#include "core/json/writer.hpp"
#include "core/store/row_values.hpp"
#include "core/world/records.hpp"

namespace karvo::core {
namespace {

// The position of each field here is the index that `read_stored_record`'s switch receives;
// reordering this array without the switch reads values into the wrong members. All four keys are
// required, and other keys are ignored.
constexpr std::array<json::FieldSpec, 4> kSeparationFields = {{
    {"class", json::FieldRule::Required},
    {"value", json::FieldRule::Required},
    {"entities", json::FieldRule::Required},
    {"reason", json::FieldRule::Required},
}};
constexpr json::RecordSpec kRecordSpec{"struct StoredAmbiguityRecord", kSeparationFields,
                                       json::UnknownKeys::Ignore};

json::Status read_stored_record(json::Reader& r, StoredAmbiguityRecord& out) {
    return json::read_record(r, kRecordSpec, [&](std::size_t index, json::Reader& rr) {
        switch (index) {
            case 0:
                return json::read_string(rr, out.key_class);
            case 1:
                return json::read_string(rr, out.value);
            case 2:
                return json::read_string_array(rr, out.entities);
            // Index 3, "reason".
            default:
                return json::read_string(rr, out.reason);
        }
    });
}

// Converts the entity ids first, then the key class, then the reason; the first failure is
// returned and the partly built record is dropped.
StoreResult<AmbiguityRecord> record_of(const StoredAmbiguityRecord& stored) {
    AmbiguityRecord record;
    for (const auto& text : stored.entities) {
        auto id = read_id<EntityId>(text, "ambiguity");
        if (!id) return std::unexpected(std::move(id.error()));
        record.entities.push_back(*id);
    }
    auto key_class = parse_key_class(stored.key_class);
    if (!key_class) return std::unexpected(StoreError::message(std::move(key_class.error())));
    const auto reason = parse_ambiguity_reason(stored.reason);
    // The reason parse gives no error text of its own, so the message is the stored reason text
    // after "ambiguity ".
    if (!reason) return std::unexpected(StoreError::message("ambiguity " + stored.reason));
    record.key_class = *key_class;
    record.value = stored.value;
    record.reason = *reason;
    return record;
}

}  // namespace

std::vector<StoredAmbiguityRecord> stored_ambiguity_records(
    std::span<const AmbiguityRecord> records) {
    std::vector<StoredAmbiguityRecord> out;
    out.reserve(records.size());
    for (const auto& record : records) {
        // Brace order follows the member order key_class, value, entities, reason; entities start
        // empty and are filled below.
        StoredAmbiguityRecord stored{std::string(stored_text(record.key_class)),
                                     record.value,
                                     {},
                                     std::string(stored_text(record.reason))};
        for (const auto id : record.entities) stored.entities.push_back(id_text(id));
        out.push_back(std::move(stored));
    }
    return out;
}

std::string ambiguities_json(std::span<const StoredAmbiguityRecord> records) {
    json::CompactWriter w;
    w.begin_array();
    for (const auto& record : records) {
        // Writes the same four keys that `kSeparationFields` requires on read; an empty span
        // writes only "[]".
        w.begin_object().key("class").string(record.key_class).key("value").string(record.value);
        w.key("entities").begin_array();
        for (const auto& id : record.entities) w.string(id);
        w.end_array().key("reason").string(record.reason).end_object();
    }
    w.end_array();
    return std::move(w).text();
}

StoreResult<std::vector<AmbiguityRecord>> load_ambiguities(const MetaRows& meta) {
    const auto row = meta.find("ambiguities");
    // An absent key means no ambiguities, not an error.
    if (row == meta.end()) return std::vector<AmbiguityRecord>{};
    std::vector<StoredAmbiguityRecord> stored;
    auto read = json::read_document(row->second, [&](json::Reader& r) {
        return json::read_array(r, stored, read_stored_record);
    });
    // The entire document is parsed before any record is converted.
    if (!read) return std::unexpected(StoreError::message("ambiguities: " + read.error().text()));
    std::vector<AmbiguityRecord> records;
    records.reserve(stored.size());
    for (const auto& element : stored) {
        auto record = record_of(element);
        if (!record) return std::unexpected(std::move(record.error()));
        records.push_back(std::move(*record));
    }
    return records;
}

StoreResult<std::set<std::pair<EntityId, EntityId>>> load_separations(
    sqlite::Connection& connection) {
    std::set<std::pair<EntityId, EntityId>> pairs;
    auto read = for_each_row(connection, "SELECT entity_a, entity_b FROM separations",
                             [&](const sqlite::Statement& row) -> StoreResult<void> {
                                 auto a_text = text_column(row, 0);
                                 if (!a_text) return std::unexpected(std::move(a_text.error()));
                                 auto b_text = text_column(row, 1);
                                 if (!b_text) return std::unexpected(std::move(b_text.error()));
                                 auto a = read_id<EntityId>(*a_text, "separation");
                                 if (!a) return std::unexpected(std::move(a.error()));
                                 auto b = read_id<EntityId>(*b_text, "separation");
                                 if (!b) return std::unexpected(std::move(b.error()));
                                 // `separation_pair` may yield nothing, and then the row is
                                 // skipped; a pair the set already holds is not added twice.
                                 if (auto pair = separation_pair(*a, *b)) pairs.insert(*pair);
                                 return {};
                             });
    if (!read) return std::unexpected(std::move(read.error()));
    return pairs;
}

}  // namespace karvo::core
