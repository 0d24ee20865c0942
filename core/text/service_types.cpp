/*
 * Normalises DNS-SD service type texts and recognises the printing types among them.
 */
#include "core/text/service_types.hpp"

#include "core/text/ascii.hpp"

namespace karvo::core {

std::string normalize_service_type(std::string_view text) {
    std::string_view t = strip_trailing_dots(text);
    while (t.ends_with(".local")) t.remove_suffix(6);
    return ascii_lowercase(t);
}

bool is_printer_service_type(std::string_view service_type) {
    return service_type == "_ipp._tcp" || service_type == "_ipps._tcp" ||
           service_type == "_printer._tcp" || service_type == "_pdl-datastream._tcp";
}

}  // namespace karvo::core
