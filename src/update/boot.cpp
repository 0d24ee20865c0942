/*
 * Finds a newer installed executable under the data directory and, at start-up, replaces this
 * process with it. The version named in bin/current is compared with the program's own version.
 * The hand-off happens only when the installed version is strictly newer and its file exists. The
 * environment flag that the replacement sets keeps the new image from handing over again.
 */
#include "src/update/boot.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/base/unicode.hpp"
#include "src/platform/text_file.hpp"
#include "src/update/exec_into.hpp"
#include "src/update/version.hpp"

namespace karvo {

std::optional<InstalledVersion> find_installed_version(const std::filesystem::path& data_dir,
                                                       std::string_view own_version_text) {
    if (is_development_build(own_version_text)) return std::nullopt;
    const std::filesystem::path bin = data_dir / "bin";
    const std::optional<std::string> current = read_utf8_file(bin / "current");
    if (!current) return std::nullopt;
    const std::string version_text(core::trim_white_space(*current));
    const std::optional<Version> installed = parse_version(version_text);
    const std::optional<Version> own = parse_version(own_version_text);
    // An equal or older installed version gives nothing, as does an own version that does not
    // parse, so a version never hands over to itself.
    if (!installed || !own || !(*installed > *own)) return std::nullopt;
    std::filesystem::path executable = bin / ("karvo-" + version_text);
    std::error_code error;
    if (!std::filesystem::is_regular_file(executable, error)) return std::nullopt;
    return InstalledVersion{version_text, std::move(executable)};
}

void boot_installed_version(const std::filesystem::path& data_dir,
                            std::span<const std::string> arguments) {
    if (std::getenv("KARVO_OTA_BOOTED") != nullptr) return;
    const std::optional<InstalledVersion> installed = find_installed_version(data_dir);
    if (!installed) return;
    std::fprintf(stdout, "boot %s from %s\n", installed->version_text.c_str(),
                 installed->executable.c_str());
    std::fflush(stdout);
    const std::error_code error = exec_into(installed->executable, arguments);
    // exec_into returns only on failure, so reaching this line means the hand-off failed and
    // start-up goes on in this process.
    std::fprintf(stderr, "boot %s: %s\n", installed->version_text.c_str(), error.message().c_str());
}

}  // namespace karvo
