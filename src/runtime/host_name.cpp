/*
 * Reads the host name file under proc_root as UTF-8 and trims surrounding White_Space such as the
 * trailing newline; an unreadable file gives nothing.
 */
#include "src/runtime/host_name.hpp"

#include "src/runtime/text_file.hpp"

namespace karvo {

std::optional<std::string> read_host_name(const std::filesystem::path& proc_root) {
    const std::optional<std::string> text = read_utf8_file(proc_root / "sys/kernel/hostname");
    if (!text) return std::nullopt;
    return std::string(trim_white_space(*text));
}

}  // namespace karvo
