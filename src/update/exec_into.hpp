#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <system_error>

namespace karvo {

// Replaces the process image with `executable`, run with its own path as the program name
// followed by `arguments` (this process's arguments after its program name), and with this
// process's environment plus KARVO_OTA_BOOTED=1 so the new image never hands over again.
// Returns only on failure: the operating-system error, or invalid_argument for a NUL byte.
std::error_code exec_into(const std::filesystem::path& executable,
                          std::span<const std::string> arguments);

}  // namespace karvo
