#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace karvo {

// The kernel's host name from <proc_root>/sys/kernel/hostname with surrounding White_Space
// removed; nothing when the file cannot be read. Callers normalise it as a host name.
std::optional<std::string> read_host_name(const std::filesystem::path& proc_root = "/proc");

}  // namespace karvo
