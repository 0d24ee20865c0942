/*
 * Decodes reach.json, an object whose records member maps each record key to a probe record, and
 * names the reachability values. Both levels ignore unknown keys. A reachability word's position
 * in kReachabilityWords is cast directly to the enum, and reachability_text indexes the same
 * array, so the array and the enum must stay in the same order.
 */
#include "core/codecs/reach_file.hpp"

#include <array>

#include "core/json/values.hpp"

namespace karvo::core {

namespace {

using namespace json;

// This array is indexed by the enum's value in both directions, so a new state needs its word at
// the matching position.
constexpr std::array<std::string_view, 4> kReachabilityWords = {"unknown", "reachable", "degraded",
                                                                "unreachable"};

constexpr FieldSpec kRecordFields[] = {
    {"reachability", FieldRule::Required},    {"last_probe_at", FieldRule::Optional},
    {"last_success_at", FieldRule::Optional}, {"failures", FieldRule::Defaulted},
    {"target", FieldRule::Defaulted},         {"error", FieldRule::Optional},
};
// Unknown keys are ignored here, unlike the refusing codecs, so extra members in a stored record
// do not fail the file.
constexpr RecordSpec kRecord{"struct Record", kRecordFields, UnknownKeys::Ignore};

constexpr FieldSpec kFileFields[] = {{"records", FieldRule::Required}};
constexpr RecordSpec kFile{"struct File", kFileFields, UnknownKeys::Ignore};

Status read_reach_record(Reader& r, ReachRecord& out) {
    return read_record(r, kRecord, [&](std::size_t field, Reader& rr) -> Status {
        switch (field) {
            case 0: {
                std::size_t index = 0;
                if (auto s = read_word(rr, kReachabilityWords, "enum Reachability", index); !s)
                    return s;
                // The index comes from read_word over the four words. For example, "degraded"
                // gives 2, which is Reachability::Degraded.
                out.reachability = static_cast<Reachability>(index);
                return {};
            }
            case 1:
                return read_optional(rr, out.last_probe_at, read_date_time);
            case 2:
                return read_optional(rr, out.last_success_at, read_date_time);
            case 3:
                // failures is Defaulted, so a record without it keeps the count that out already
                // holds.
                return read_u32(rr, out.failures);
            case 4:
                return read_string(rr, out.target);
            default:
                return read_optional(rr, out.error, read_string);
        }
    });
}

}  // namespace

std::string_view reachability_text(Reachability value) {
    return kReachabilityWords[static_cast<std::size_t>(value)];
}

json::Result<ReachFile> deserialize_reach_file(std::string_view text) {
    return read_document_as<ReachFile>(text, [](Reader& r, ReachFile& out) {
        // kFile has a single field, so the callback ignores the index and reads the records map
        // directly.
        return read_record(r, kFile, [&](std::size_t, Reader& rr) {
            return read_map(rr, out.records, read_reach_record);
        });
    });
}

}  // namespace karvo::core
