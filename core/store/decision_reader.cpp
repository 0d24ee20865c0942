/*
 * Loads recorded decisions ordered by time, then id, and turns each row's kind and JSON payload
 * into a retract, forget or separate action. The payload is first reduced to its string members;
 * read_action then takes the ids that the row's kind needs from them. An unreadable column or
 * time, invalid JSON, a missing member, a bad id or an unknown kind aborts the whole load.
 */
#include <map>
#include <optional>

#include "core/json/values.hpp"
#include "core/store/row_values.hpp"
#include "core/store/world_readers.hpp"

namespace karvo::core {
namespace {

// The string members of a decision payload; none when the payload is no object. Any JSON text
// is accepted; members of other types are left out, and a repeated member counts as its last.
using StringMembers = std::optional<std::map<std::string, std::string>>;

StoreResult<StringMembers> read_payload(std::string_view text) {
    StringMembers members;
    auto read = json::read_document(text, [&](json::Reader& r) -> json::Status {
        // A payload that is valid JSON but no object is skipped and leaves `members` empty, which
        // member_id later reports as a missing member.
        if (r.peek() != '{') return json::skip_value(r);
        members.emplace();
        return json::read_members(r, [&](std::string key, json::Reader& rr) -> json::Status {
            if (rr.peek() != '"') {
                // A non-string member removes any earlier string of the same key, so for
                // {"a":"1","a":2} the last, non-string value wins and "a" is absent.
                members->erase(key);
                return json::skip_value(rr);
            }
            std::string value;
            if (auto s = json::read_string(rr, value); !s) return s;
            members->insert_or_assign(std::move(key), std::move(value));
            return {};
        });
    });
    // Only malformed JSON is an error here; a wrong shape is judged later by member_id.
    if (!read) return std::unexpected(StoreError::message("decision: " + read.error().text()));
    return members;
}

// The id in the string member `name`, read under the decision's kind as label.
template <class IdType>
StoreResult<IdType> member_id(const StringMembers& members, const std::string& name,
                              std::string_view label) {
    // A payload that was not an object and an object lacking the member give the same message.
    if (!members) return std::unexpected(StoreError::message("decision missing " + name));
    const auto member = members->find(name);
    if (member == members->end()) {
        return std::unexpected(StoreError::message("decision missing " + name));
    }
    // The label passed is the decision kind, so id errors name "retract", "forget" or "separate".
    return read_id<IdType>(member->second, label);
}

StoreResult<std::variant<Retract, Forget, Separate>> read_action(const std::string& kind,
                                                                 const StringMembers& members) {
    if (kind == "retract") {
        auto id = member_id<ObservationId>(members, "observation_id", kind);
        if (!id) return error_of(id);
        return Retract{*id};
    }
    if (kind == "forget") {
        auto id = member_id<EntityId>(members, "entity_id", kind);
        if (!id) return error_of(id);
        return Forget{*id};
    }
    if (kind == "separate") {
        // Both members are required; "a" is checked first, so when both are missing only "a" is
        // reported.
        auto a = member_id<EntityId>(members, "a", kind);
        if (!a) return error_of(a);
        auto b = member_id<EntityId>(members, "b", kind);
        if (!b) return error_of(b);
        return Separate{*a, *b};
    }
    return std::unexpected(StoreError::message("decision kind " + kind));
}

}  // namespace

StoreResult<std::vector<Decision>> load_decisions(sqlite::Connection& connection) {
    std::vector<Decision> decisions;
    // Ordering by id after time makes the result stable for decisions recorded at the same
    // instant.
    auto read = for_each_row(connection, "SELECT at, kind, payload FROM decisions ORDER BY at, id",
                             [&](const sqlite::Statement& row) -> StoreResult<void> {
                                 auto at_text = text_column(row, 0);
                                 if (!at_text) return error_of(at_text);
                                 auto kind = text_column(row, 1);
                                 if (!kind) return error_of(kind);
                                 auto payload_text = text_column(row, 2);
                                 if (!payload_text) return error_of(payload_text);

                                 auto at = read_time(*at_text);
                                 if (!at) return error_of(at);
                                 auto members = read_payload(*payload_text);
                                 if (!members) return error_of(members);
                                 auto action = read_action(*kind, *members);
                                 if (!action) return error_of(action);
                                 decisions.push_back(Decision{*at, std::move(*action)});
                                 return {};
                             });
    if (!read) return error_of(read);
    return decisions;
}

}  // namespace karvo::core
