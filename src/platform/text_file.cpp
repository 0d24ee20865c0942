/*
 * Reads a file to its end through a raw descriptor, optionally accepting it only as valid UTF-8,
 * and takes the first White_Space-delimited word of a text. The descriptor wrapper closes the file
 * on every return path, including the early failures of the read loop.
 */
#include "src/platform/text_file.hpp"

#include <fcntl.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "core/base/unicode.hpp"

namespace karvo {

namespace {

// Owns one descriptor and closes it on destruction only when it is non-negative, so the -1 of a
// failed open is never passed to close.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// ICU's U8 macros take unsigned bytes; this views the same storage without copying.
const std::uint8_t* bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace

std::optional<std::string> read_file_bytes(const std::filesystem::path& path) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string data;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            // A read interrupted by a signal is retried; any other error fails the whole read.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        data.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return data;
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto text = read_file_bytes(path);
    // Text that is not valid UTF-8 is treated the same as an unreadable file.
    if (!text || !core::is_valid_utf8(*text)) return std::nullopt;
    return text;
}

std::string_view first_word(std::string_view text) {
    text = core::trim_white_space(text);
    const std::uint8_t* s = bytes(text);
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t end = 0;
    while (end < length) {
        std::int32_t next = end;
        UChar32 c = 0;
        U8_NEXT(s, next, length, c);
        // Only well-formed White_Space ends the word; a malformed sequence (c < 0) stays in it.
        // E.g. "  ab cd" trims to "ab cd" and gives "ab".
        if (c >= 0 && u_isUWhiteSpace(c)) break;
        end = next;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

}  // namespace karvo
