/*
 * Decodes the POST /api/launches body by describing its two keys to the JSON record reader and
 * filling a LaunchBody member each time one of those keys is met.
 */
#include "src/api/launches/launch_body.hpp"

#include <array>

#include "core/json/values.hpp"

namespace karvo {

core::json::Status read_launch_body(core::json::Reader& reader, LaunchBody& out) {
    namespace json = core::json;
    static constexpr std::array<json::FieldSpec, 2> kFields{{
        {"capability_id", json::FieldRule::Required},
        {"scheme", json::FieldRule::Optional},
    }};
    static constexpr json::RecordSpec kSpec{"struct LaunchBody", kFields,
                                            json::UnknownKeys::Ignore};
    return json::read_record(reader, kSpec, [&](std::size_t index, json::Reader& r) {
        // The index follows kFields order: 0 is capability_id, and any other index is scheme.
        if (index == 0) return json::read_string(r, out.capability_id);
        return json::read_optional(r, out.scheme, json::read_string);
    });
}

}  // namespace karvo
