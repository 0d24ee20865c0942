/*
 * Installs a downloaded release package into the data directory's bin folder. The executable is
 * unpacked, written and synced to a hidden temporary file, and test-run; only then is it renamed
 * to its versioned name. bin/current is then replaced the same way, through a synced temporary
 * file and a rename, so a reader sees either the old or the new version text. Older versioned
 * executables are removed last.
 */
#include "src/update/install_release.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "core/base/unicode.hpp"
#include "src/update/package_archive.hpp"
#include "src/update/test_run.hpp"

namespace karvo {

namespace fs = std::filesystem;

namespace {

// Writes all of `bytes` to `path` (created 0755 or truncated) and flushes it to the disk.
bool write_synced(const fs::path& path, std::string_view bytes, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is retried. A zero-byte write counts as failure, so the loop cannot
        // spin forever.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // fsync makes the bytes durable before the rename that publishes them; close is called and
    // checked even after a failed write.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool make_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    return !ec && fs::is_directory(folder, ec);
}

bool rename_over(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

}  // namespace

std::expected<fs::path, std::string> install_release(const fs::path& data_dir,
                                                     std::string_view version,
                                                     std::string_view package,
                                                     const InstallSettings& settings) {
    auto executable = unpack_executable(package);
    if (!executable) return std::unexpected("archive");
    const fs::path bin = data_dir / "bin";
    if (!make_folder(bin)) return std::unexpected("install");
    // The leading dot keeps the temporary file out of the "karvo-" prefix that remove_old_binaries
    // deletes.
    const fs::path temporary = bin / fmt::format(".karvo-{}.tmp", version);
    if (!write_synced(temporary, *executable, 0755)) return std::unexpected("install");
    if (!version_test_passes(temporary, version, settings.test_run)) {
        std::error_code ec;
        fs::remove(temporary, ec);
        // A failed test run removes the temporary file, so no untested executable is left behind
        // under a versioned name.
        return std::unexpected("verify");
    }
    const fs::path installed = bin / fmt::format("karvo-{}", version);
    if (!rename_over(temporary, installed)) return std::unexpected("install");
    const fs::path current_tmp = bin / ".current.tmp";
    if (!write_synced(current_tmp, fmt::format("{}\n", version), 0666) ||
        !rename_over(current_tmp, bin / "current")) {
        // When this step fails, the new executable is already in place but current still names the
        // old version.
        return std::unexpected("install");
    }
    // Other versions are deleted only after current names the new one, and the running version's
    // file is kept.
    remove_old_binaries(bin, version, settings.running_version);
    return installed;
}

void remove_old_binaries(const fs::path& bin, std::string_view installed,
                         std::string_view running_version) {
    const std::string keep_running = fmt::format("karvo-{}", running_version);
    const std::string keep_installed = fmt::format("karvo-{}", installed);
    std::error_code ec;
    fs::directory_iterator entries(bin, ec);
    if (ec) return;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
        if (ec) break;
        const std::string name = core::to_valid_utf8(entries->path().filename().native());
        // With 1.2.0 running and 1.3.0 installed, karvo-1.1.0 is removed, while karvo-1.2.0,
        // karvo-1.3.0, current and the dot-prefixed temporary files stay.
        if (!name.starts_with("karvo-") || name == keep_running || name == keep_installed) {
            continue;
        }
        std::error_code ignored;
        fs::remove(entries->path(), ignored);
    }
}

}  // namespace karvo
