/*
 * Writes a file through a temporary sibling and a rename, so readers see either the old content or
 * the new, never a half-written file. Fd closes the descriptor on every early return, while the
 * normal path still checks close's own error. write_all loops over short and interrupted writes.
 */
#include "src/platform/file_writes.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/base/unicode.hpp"

namespace karvo {

namespace {

// Owns one descriptor, with a negative value meaning none. close() sets it to -1, so the
// destructor does not close it a second time.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, reporting the error close gives.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

std::string last_error() {
    // Reads errno, so it must be called right after the failing call, before anything else can
    // change errno.
    return io_error_text(std::error_code(errno, std::generic_category()));
}

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // write may take fewer bytes than asked; the loop resumes after the part written and
        // retries on EINTR.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(last_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace

std::string io_error_text(const std::error_code& error) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

std::expected<void, std::string> replace_file(const std::filesystem::path& target,
                                              std::string_view bytes, const AtomicWrite& how) {
    const std::filesystem::path folder = target.parent_path();
    // For example, "a.txt" has no parent and "/" is only a root; both are refused.
    if (folder.empty() || !target.has_filename() || target == target.root_path()) {
        return std::unexpected("路径无效");
    }
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(io_error_text(ec));

    const std::string name = target.filename().string();
    // Target "config.json" gives "config.json.tmp"; a name that is not valid UTF-8 gives
    // "<fallback_name>.tmp".
    const std::string temp_name =
        (core::is_valid_utf8(name) ? name : std::string(how.fallback_name)) + ".tmp";
    const std::filesystem::path temp = folder / temp_name;
    {
        // O_TRUNC empties a temporary file left by an earlier failed write. O_CLOEXEC keeps the
        // descriptor out of an exec'd image.
        Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        if (fd.get() < 0) return std::unexpected(last_error());
        if (auto w = write_all(fd.get(), bytes); !w) return w;
        if (how.final_newline) {
            if (auto w = write_all(fd.get(), "\n"); !w) return w;
        }
        if (how.flush && ::fsync(fd.get()) != 0) return std::unexpected(last_error());
        // Close is checked because some write errors are reported only then.
        if (fd.close() != 0) return std::unexpected(last_error());
    }
    // The temporary file sits in the target's folder, so the rename stays on one file system and
    // replaces the target in one step.
    if (::rename(temp.c_str(), target.c_str()) != 0) return std::unexpected(last_error());
    if (how.sync_folder) {
        const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Flushing the folder makes the rename itself durable; a failure to open or flush it is
        // ignored.
        if (dir.get() >= 0) (void)::fsync(dir.get());
    }
    return {};
}

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& target,
                                                   std::string_view bytes) {
    return replace_file(target, bytes, AtomicWrite{});
}

bool is_regular_file_at(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace karvo
