/*
 * Runs a candidate executable with --version under posix_spawn and checks its answer. Descriptor,
 * SpawnActions and SpawnAttributes release what they hold on scope exit, so every early return
 * cleans up. version_test_passes makes a close-on-exec pipe and spawns the child into its own
 * process group with output on the pipe. It then reads through read_output under a deadline and a
 * size cap, kills the group on overrun and reaps the child with wait_for_exit.
 */
#include "src/update/test_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "core/base/unicode.hpp"

namespace karvo {

namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

class SpawnActions {
  public:
    SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_{};
};

class SpawnAttributes {
  public:
    SpawnAttributes() { ::posix_spawnattr_init(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    posix_spawnattr_t* get() { return &attributes_; }

  private:
    posix_spawnattr_t attributes_{};
};

// The child's output, or nothing when it overran the time or the size limit.
std::optional<std::string> read_output(int fd, const TestRunLimits& limits) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole read, so a child trickling bytes cannot extend its time; each
    // poll waits only for what is left.
    const Clock::time_point deadline = Clock::now() + limits.longest;
    std::string output;
    std::array<char, 4096> buffer{};
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd entry{fd, POLLIN, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        // End of file comes once no process holds the write end, the parent's copy having been
        // closed before reading.
        if (n == 0) return output;
        output.append(buffer.data(), static_cast<std::size_t>(n));
        // The cap is checked after appending, so output of exactly output_cap bytes passes, while
        // one byte more is rejected.
        if (output.size() > limits.output_cap) return std::nullopt;
    }
}

int wait_for_exit(pid_t pid) {
    int status = 0;
    // Retries on EINTR; any other error yields -1, which the caller treats as failure.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

bool version_test_passes(const std::filesystem::path& executable, std::string_view version,
                         const TestRunLimits& limits) {
    std::array<int, 2> ends{};
    // Both ends are close-on-exec, so neither survives an exec; the child gets its output end only
    // through the dup2 below.
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return false;
    Descriptor read_end(ends[0]);
    Descriptor write_end(ends[1]);

    SpawnActions actions;
    // dup2 clears close-on-exec on the child's standard output; closefrom makes sure nothing
    // else this process holds open reaches the child, even a descriptor opened without it.
    if (::posix_spawn_file_actions_adddup2(actions.get(), write_end.get(), 1) != 0 ||
        ::posix_spawn_file_actions_addclosefrom_np(actions.get(), 3) != 0) {
        return false;
    }
    SpawnAttributes attributes;
    // Its own process group, so that a stalled run goes down with anything it started.
    if (::posix_spawnattr_setpgroup(attributes.get(), 0) != 0 ||
        ::posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETPGROUP) != 0) {
        return false;
    }
    std::string program = executable.string();
    std::string flag = "--version";
    std::array<char*, 3> argv{program.data(), flag.data(), nullptr};
    std::array<char*, 1> envp{nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), actions.get(), attributes.get(), argv.data(),
                      envp.data()) != 0) {
        return false;
    }
    // The parent's write end must close before reading, or read would never see end of file and
    // every run would hit the deadline.
    write_end.reset();
    const std::optional<std::string> output = read_output(read_end.get(), limits);
    // A negative pid signals the whole process group set up above, reaching anything the child
    // started.
    if (!output) ::kill(-pid, SIGKILL);
    read_end.reset();
    const int status = wait_for_exit(pid);
    if (!output || status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    const std::string_view text =
        core::is_valid_utf8(*output) ? core::trim_white_space(*output) : std::string_view{};
    return text == "karvo " + std::string(version);
}

}  // namespace karvo
