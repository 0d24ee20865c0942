// The WS-Discovery XML reader: one datagram as it arrives on port 3702.
#include "fuzz/fuzz_target.hpp"
#include "src/discovery/ws_xml.hpp"

KARVO_FUZZ_TARGET(ws_xml) {
    const std::string_view text = karvo::fuzz::as_text(data, size);
    (void)karvo::ws_parse_xml(text);
    (void)karvo::xml_decode_entities(text);
    return 0;
}
