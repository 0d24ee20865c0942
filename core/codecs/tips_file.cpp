/*
 * Decodes tips.json into TipsState, ignoring unknown keys. The dismissed tip ids are gathered into
 * a set.
 */
#include "core/codecs/tips_file.hpp"

#include "core/json/values.hpp"

namespace karvo::core {

namespace {

using namespace json;

constexpr FieldSpec kTipFields[] = {{"first_run_at", FieldRule::Optional},
                                 {"dismissed", FieldRule::Defaulted}};
constexpr RecordSpec kSaved{"struct Saved", kTipFields, UnknownKeys::Ignore};

}  // namespace

json::Result<TipsState> deserialize_tips_file(std::string_view text) {
    return read_document_as<TipsState>(text, [](Reader& r, TipsState& out) {
        return read_record(r, kSaved, [&](std::size_t field, Reader& rr) -> Status {
            // kTipFields has two fields, so any index other than 0 is "dismissed".
            if (field == 0) return read_optional(rr, out.first_run_at, read_date_time);
            // The set is cleared first so that it holds only the ids of the array being read,
            // whatever out held before.
            out.dismissed.clear();
            // read_elements walks the array one element at a time, and a non-string element fails
            // the whole read.
            return read_elements(rr, [&](Reader& er) -> Status {
                std::string id;
                if (auto s = read_string(er, id); !s) return s;
                out.dismissed.insert(std::move(id));
                return {};
            });
        });
    });
}

}  // namespace karvo::core
