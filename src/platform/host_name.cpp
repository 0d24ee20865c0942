/*
 * Reads the kernel's host name from the proc file system and trims it; an unreadable file gives
 * nothing.
 */
#include "src/platform/host_name.hpp"

#include "core/base/unicode.hpp"
#include "src/platform/text_file.hpp"

namespace karvo {

std::optional<std::string> read_host_name(const std::filesystem::path& proc_root) {
    const std::optional<std::string> text = read_utf8_file(proc_root / "sys/kernel/hostname");
    if (!text) return std::nullopt;
    // Trimming also removes the file's trailing line feed.
    return std::string(core::trim_white_space(*text));
}

}  // namespace karvo
