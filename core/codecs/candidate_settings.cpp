/*
 * Decodes the candidate settings body into a record with an enabled flag, a port list and a nested
 * sweep plan. Each level is a RecordSpec that refuses unknown keys, and each switch indexes fields
 * by their position in that spec. The plan's list and ranges stay optional, so a missing list can
 * be told apart from an empty one.
 */
#include "core/codecs/candidate_settings.hpp"

#include "core/json/values.hpp"

namespace karvo::core {

namespace {

using namespace json;

constexpr FieldSpec kPlanFields[] = {
    {"enabled", FieldRule::Defaulted},
    {"at", FieldRule::Defaulted},
    // Defaulted rather than Optional, so that the array form may leave them out as well.
    {"list", FieldRule::Defaulted},
    {"ranges", FieldRule::Defaulted},
};
constexpr RecordSpec kPlan{"struct SweepPlan", kPlanFields, UnknownKeys::Refuse};

constexpr FieldSpec kCandidateFields[] = {
    {"enabled", FieldRule::Required},
    {"ports", FieldRule::Required},
    {"sweep", FieldRule::Defaulted},
};
constexpr RecordSpec kCandidateSettings{"struct Settings", kCandidateFields, UnknownKeys::Refuse};

// Every plan key is Defaulted, so a key missing from the text leaves its member as out already
// holds it.
Status read_sweep_plan(Reader& r, SweepPlan& out) {
    return read_record(r, kPlan, [&](std::size_t field, Reader& rr) -> Status {
        switch (field) {
            case 0:
                return read_bool(rr, out.enabled);
            case 1:
                return read_string(rr, out.at);
            case 2:
                // The list is read through read_optional rather than straight into the vector,
                // which keeps an absent list distinct from an empty one.
                return read_optional(rr, out.list, read_string_array);
            default:
                return read_optional(rr, out.ranges, read_string_array);
        }
    });
}

}  // namespace

json::Result<CandidateSettings> deserialize_candidate_settings(std::string_view text) {
    return read_document_as<CandidateSettings>(text, [](Reader& r, CandidateSettings& out) {
        return read_record(r, kCandidateSettings, [&](std::size_t field, Reader& rr) -> Status {
            switch (field) {
                case 0:
                    return read_bool(rr, out.enabled);
                case 1:
                    // Each port is read on its own with read_u16, and the vector keeps them in
                    // text order.
                    return read_array(rr, out.ports, read_u16);
                default:
                    // Index 2 is "sweep". Because it is Defaulted, a body without it keeps the
                    // plan that out already holds.
                    return read_sweep_plan(rr, out.sweep);
            }
        });
    });
}

}  // namespace karvo::core
