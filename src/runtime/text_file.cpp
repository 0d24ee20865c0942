/*
 * Reads a file whole through a raw descriptor and accepts it only as valid UTF-8, and trims or
 * splits text on Unicode White_Space using ICU's UTF-8 macros. The helpers walk whole code points,
 * so a multi-byte space such as U+3000 counts like an ASCII one, and the views they return point
 * into the caller's buffer.
 */
#include "src/runtime/text_file.hpp"

#include <fcntl.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace karvo {

namespace {

// Owns one descriptor and closes it on destruction, so every early return in the reader closes the
// file; a negative value from a failed open is left alone.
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

const std::uint8_t* bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

}  // namespace

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        // Reads in 4096-byte chunks until read returns 0 rather than up to a reported size.
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n == 0) break;
        if (n < 0) {
            // Retried after EINTR; any other error fails the whole read.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

bool is_valid_utf8(std::string_view text) {
    const std::uint8_t* s = bytes(text);
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        // U8_NEXT advances i past one sequence and sets c negative for a malformed one; an empty
        // text is valid.
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string_view trim_white_space(std::string_view text) {
    const std::uint8_t* s = bytes(text);
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(s, next, length, c);
        // The front scan stops at a malformed sequence as well as at a non-space, so invalid bytes
        // are kept in the result.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    // The back scan never passes begin, so all-White_Space text such as " \t\n" gives an empty
    // view.
    while (end > begin) {
        std::int32_t previous = end;
        UChar32 c = 0;
        // U8_PREV steps back one sequence from previous and never below begin.
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    // The result views the caller's text and is valid only as long as that buffer.
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

std::string_view first_word(std::string_view text) {
    text = trim_white_space(text);
    const std::uint8_t* s = bytes(text);
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t end = 0;
    while (end < length) {
        std::int32_t next = end;
        UChar32 c = 0;
        U8_NEXT(s, next, length, c);
        // Only well-formed White_Space ends the word; malformed bytes stay in it.
        if (c >= 0 && u_isUWhiteSpace(c)) break;
        end = next;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

}  // namespace karvo
