#include "core/base/version.hpp"

// A build may name another version text; every other object file takes it from here.
#ifndef KARVO_VERSION_TEXT
#define KARVO_VERSION_TEXT "0.1.0.000065"
#endif

namespace karvo::core {

constinit const std::string_view kVersion = KARVO_VERSION_TEXT;

std::string version_line() {
    return "karvo " + std::string(kVersion) + "\n";
}

}  // namespace karvo::core
