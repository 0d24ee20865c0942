/*
 * Decodes a pin-board save body into PutInput: an optional revision and a required array of pins.
 * Each pin is a record read by read_pin, and every level refuses unknown keys.
 */
#include "core/codecs/pins_input.hpp"

#include "core/json/values.hpp"

namespace karvo::core {

namespace {

using namespace json;

constexpr FieldSpec kPinFields[] = {
    {"capability_id", FieldRule::Required},
    {"scheme", FieldRule::Optional},
    {"section", FieldRule::Defaulted},
};
constexpr RecordSpec kPin{"struct PinInput", kPinFields, UnknownKeys::Refuse};

constexpr FieldSpec kPutFields[] = {{"revision", FieldRule::Optional},
                                    {"pins", FieldRule::Required}};
constexpr RecordSpec kPut{"struct PutInput", kPutFields, UnknownKeys::Refuse};

Status read_pin(Reader& r, PinInput& out) {
    return read_record(r, kPin, [&](std::size_t field, Reader& rr) -> Status {
        switch (field) {
            case 0:
                return read_string(rr, out.capability_id);
            case 1:
                // The scheme is optional, so a pin without it keeps an empty optional rather than
                // an empty string.
                return read_optional(rr, out.scheme, read_string);
            default:
                // Index 2 is "section", which is Defaulted. When it is left out, the member stays
                // as out already holds it.
                return read_string(rr, out.section);
        }
    });
}

}  // namespace

json::Result<PutInput> deserialize_put_input(std::string_view text) {
    return read_document_as<PutInput>(text, [](Reader& r, PutInput& out) {
        return read_record(r, kPut, [&](std::size_t field, Reader& rr) -> Status {
            // kPut has two fields, so any index other than 0 is "pins". The revision is read as a
            // signed 64-bit value.
            if (field == 0) return read_optional(rr, out.revision, read_i64);
            // An empty pins array is accepted and gives an empty pin list.
            return read_array(rr, out.pins, read_pin);
        });
    });
}

}  // namespace karvo::core
