#pragma once

#include <string>
#include <string_view>

namespace karvo::core {

// DNS-SD service types as policies and the catalog compare them: trailing dots removed, then
// every trailing lower-case ".local", then ASCII-lower-cased. No white-space trim.
std::string normalize_service_type(std::string_view text);

// The four printing types; the argument is a normalised service type.
bool is_printer_service_type(std::string_view service_type);

}  // namespace karvo::core
