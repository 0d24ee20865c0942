// The strict JSON reader, alone and behind each stored-file and request-record reader.
#include <nlohmann/json.hpp>

#include "core/codecs/background_settings.hpp"
#include "core/codecs/candidate_settings.hpp"
#include "core/codecs/host_choice.hpp"
#include "core/codecs/locale_file.hpp"
#include "core/codecs/pins_input.hpp"
#include "core/codecs/reach_file.hpp"
#include "core/codecs/skin_file.hpp"
#include "core/codecs/tips_file.hpp"
#include "core/json/any_value.hpp"
#include "fuzz/fuzz_target.hpp"

KARVO_FUZZ_TARGET(json) {
    using namespace karvo::core;
    const std::string_view text = karvo::fuzz::as_text(data, size);
    // The generic reader must read one value and then reach the end of the document; trailing
    // bytes after a valid value reach end_document.
    json::Reader reader(text);
    nlohmann::json value;
    if (json::read_any(reader, value)) (void)reader.end_document();
    (void)deserialize_reach_file(text);
    (void)deserialize_tips_file(text);
    (void)deserialize_candidate_settings(text);
    (void)deserialize_put_input(text);
    (void)deserialize_skin_file(text);
    (void)deserialize_locale_file(text);
    (void)deserialize_background_settings(text);
    (void)deserialize_host_choice(text);
    return 0;
}
