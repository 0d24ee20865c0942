#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/version.hpp"
#include "src/update/test_run.hpp"

namespace karvo {

// Where and how an install runs; tests point it at their own folders and limits.
struct InstallSettings {
    std::string_view running_version = core::kVersion;
    TestRunLimits test_run;
};

// Unpacks the executable from a verified package, writes it to bin/.karvo-{version}.tmp under
// `data_dir`, test-runs it, renames it to bin/karvo-{version}, points bin/current at it and
// removes older executables. The path of the installed executable, or the stage word that
// failed: "archive", "install" or "verify".
std::expected<std::filesystem::path, std::string> install_release(
    const std::filesystem::path& data_dir, std::string_view version, std::string_view package,
    const InstallSettings& settings = {});

// Removes every "karvo-*" entry in `bin` but those of the running and the installed version;
// hidden files and `current` stay. Failures are ignored.
void remove_old_binaries(const std::filesystem::path& bin, std::string_view installed,
                         std::string_view running_version = core::kVersion);

}  // namespace karvo
