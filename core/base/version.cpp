#include "core/base/version.hpp"

namespace karvo::core {

std::string version_line() {
    return "karvo " + std::string(kVersion) + "\n";
}

}  // namespace karvo::core
