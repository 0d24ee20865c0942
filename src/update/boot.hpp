#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/version.hpp"

namespace karvo {

// A newer installed version that start-up should hand over to.
struct InstalledVersion {
    std::string version_text;  // the trimmed text of bin/current
    std::filesystem::path executable;
};

// The installed version named by `bin/current` under `data_dir`, when it is strictly newer than
// `own_version_text` and its `bin/karvo-{version}` is a regular file (links followed). Nothing for
// a development build, a missing or unreadable file, or any text that does not parse.
std::optional<InstalledVersion> find_installed_version(
    const std::filesystem::path& data_dir, std::string_view own_version_text = core::kVersion);

// The start-up hand-off: unless KARVO_OTA_BOOTED is present, replaces this process with the
// newer installed version, passing on `arguments` (those after the program name). Returns when
// nothing is to be done or the replacement failed; a failure is reported on standard error.
void boot_installed_version(const std::filesystem::path& data_dir,
                            std::span<const std::string> arguments);

}  // namespace karvo
