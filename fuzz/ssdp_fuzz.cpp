// The SSDP header parser and the readers of the header values it keeps.
#include "fuzz/fuzz_target.hpp"
#include "src/discovery/ssdp_message.hpp"

KARVO_FUZZ_TARGET(ssdp) {
    using namespace karvo;
    const auto message = parse_ssdp_message(fuzz::as_text(data, size));
    if (!message) return 0;
    const auto value = [&](const char* name) -> std::optional<std::string> {
        const auto found = message->headers.find(name);
        if (found == message->headers.end()) return std::nullopt;
        return found->second;
    };
    (void)ssdp_max_age(value("cache-control"));
    if (auto usn = value("usn")) (void)ssdp_udn(*usn);
    if (auto location = value("location")) (void)ssdp_location_address(*location);
    return 0;
}
