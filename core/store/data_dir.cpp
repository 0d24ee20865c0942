#include "core/store/data_dir.hpp"

#include <cstdlib>

namespace karvo::core {
namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// Plain text join: neither part is normalised, and an empty base leaves the tail relative.
std::string join(std::string base, const char* tail) {
    if (!base.empty() && base.back() != '/') base.push_back('/');
    return base + tail;
}

}  // namespace

std::filesystem::path data_dir_from(const std::optional<std::string>& xdg_data_home,
                                    const std::optional<std::string>& home) {
    if (xdg_data_home && !xdg_data_home->empty()) return join(*xdg_data_home, "karvo");
    return join(home.value_or("."), ".local/share/karvo");
}

std::filesystem::path data_dir() {
    return data_dir_from(env("XDG_DATA_HOME"), env("HOME"));
}

}  // namespace karvo::core
