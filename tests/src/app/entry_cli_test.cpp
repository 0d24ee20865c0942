/*
 * Runs the built binary through the shell to check its command-line entry: the version flag, and
 * the hand-off to a newer installed version named in the data directory's bin/current. Each run
 * happens in a fresh directory with HOME inside it and with KARVO_OTA_BOOTED and XDG_DATA_HOME
 * removed. Exit status, stdout and stderr are captured through files. Installed versions are shell
 * scripts that echo each argument and the hand-off variable, so a test sees exactly what was
 * passed on. Where the real start-up would go on to serve, a directory is put in place of the
 * database so the process stops with an error.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

using testing::TempDir;

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Wraps text in single quotes for sh and turns each ' into '\'' (close, escaped quote, reopen).
// For example a'b becomes 'a'\''b', so spaces and quotes in paths and arguments stay one word.
std::string quoted(const std::string& text) {
    std::string result = "'";
    for (char c : text) result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Reads the whole file as raw bytes, so output is compared exactly, newlines included.
std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the built binary in `dir` with a clean KARVO_OTA_BOOTED, HOME and XDG_DATA_HOME pointing
// into `dir` unless `env` (NAME=value words for env(1)) says otherwise.
RunResult run_karvo(const TempDir& dir, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}) {
    std::string command =
        "cd " + quoted(dir.path()) + " && env -u KARVO_OTA_BOOTED -u XDG_DATA_HOME";
    command += " HOME=" + quoted(dir.path() / "home");
    // Extra NAME=value words come after HOME, so a test can override it or add variables such as
    // XDG_DATA_HOME.
    for (const std::string& word : env) command += " " + quoted(word);
    command += " " + quoted(KARVO_BINARY);
    for (const std::string& arg : args) command += " " + quoted(arg);
    command += " >" + quoted(dir.path() / "stdout") + " 2>" + quoted(dir.path() / "stderr");
    RunResult result;
    const int status = std::system(command.c_str());
    // The exit code is used only when the shell exited normally; a run ended by a signal reports
    // -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = slurp(dir.path() / "stdout");
    result.err = slurp(dir.path() / "stderr");
    return result;
}

// A stand-in for a newer installed version: it reports its arguments and the hand-off variable.
void install(const TempDir& dir, const std::filesystem::path& data, const std::string& current,
             const std::string& version) {
    // bin/current holds the version text. The " 0.2.0\n" used by one test shows that surrounding
    // whitespace is trimmed when it is read.
    dir.write(data / "bin/current", current);
    const auto script = dir.write(data / "bin" / ("karvo-" + version),
                                  "#!/bin/sh\n"
                                  "for a in \"$@\"; do echo \"arg [$a]\"; done\n"
                                  "echo \"booted [${KARVO_OTA_BOOTED-unset}]\"\n");
    // owner_all includes the execute bit. Without it the hand-off exec fails, as the permission
    // test relies on.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
}

// Past the hand-off the process would serve; outside a private network namespace these tests
// stop it at its first step instead, which also shows that start-up went on to it.
void stop_at_world_store(const TempDir& dir, const std::filesystem::path& data) {
    // A directory where the database file belongs makes opening the store fail. The process then
    // exits with status 1 and an "open …/karvo.db: " error instead of serving.
    std::filesystem::create_directories(dir.path() / data / "karvo.db");
}

TEST(EntryCli, VersionFlagCreatesNothing) {
    const TempDir dir;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--data", "made", "--version"}, {"-V", "--data", "made"}}) {
        const RunResult r = run_karvo(dir, args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "karvo 0.1.0.000065\n");
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "made"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "home"));
}

TEST(EntryCli, HandsOverWithTheSameArgumentsAndTheBootedFlag) {
    const TempDir dir;
    install(dir, "data", " 0.2.0\n", "0.2.0");
    // The arguments reach the installed version unchanged, "two words" stays one argument, and the
    // child sees KARVO_OTA_BOOTED=1. The parent prints the "boot <version> from <path>" line
    // first, with the path in the form --data gave it.
    const RunResult r = run_karvo(dir, {"--bind", "--data", "data", "two words", "--x=1"});
    EXPECT_EQ(r.out,
              "boot 0.2.0 from data/bin/karvo-0.2.0\n"
              "arg [--bind]\narg [--data]\narg [data]\narg [two words]\narg [--x=1]\n"
              "booted [1]\n");
    EXPECT_EQ(r.status, 0);
}

TEST(EntryCli, HandsOverFromTheDefaultDataDirectory) {
    const TempDir dir;
    // With no --data the data directory falls back to HOME/.local/share/karvo, so the boot path is
    // absolute. Version 0.1.0.000066 counts as newer than the running 0.1.0.000065.
    install(dir, "home/.local/share/karvo", "0.1.0.000066", "0.1.0.000066");
    const std::string path =
        (dir.path() / "home/.local/share/karvo/bin/karvo-0.1.0.000066").string();
    EXPECT_EQ(run_karvo(dir, {}).out, "boot 0.1.0.000066 from " + path + "\nbooted [1]\n");

    install(dir, "xdg/karvo", "0.3.0", "0.3.0");
    // Once XDG_DATA_HOME is set it takes precedence over HOME.
    const std::string xdg = "XDG_DATA_HOME=" + (dir.path() / "xdg").string();
    EXPECT_EQ(run_karvo(dir, {"-v"}, {xdg}).out,
              "boot 0.3.0 from " + (dir.path() / "xdg/karvo/bin/karvo-0.3.0").string() +
                  "\narg [-v]\nbooted [1]\n");
}

TEST(EntryCli, BootedFlagEvenEmptyStopsTheHandOver) {
    const TempDir dir;
    install(dir, "data", "0.2.0", "0.2.0");
    stop_at_world_store(dir, "data");
    // KARVO_OTA_BOOTED set to an empty value still counts as already booted, so no hand-off is
    // tried and start-up goes on to the store.
    const RunResult r = run_karvo(dir, {"--data", "data"}, {"KARVO_OTA_BOOTED="});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("open data/karvo.db: ")) << r.err;
}

TEST(EntryCli, FailedHandOverIsReportedAndStartUpGoesOn) {
    const TempDir dir;
    install(dir, "data", "0.2.0", "0.2.0");
    // Dropping the execute bit makes the exec fail. The boot line still goes to stdout, "boot
    // 0.2.0: Permission denied" goes to stderr, and start-up continues.
    std::filesystem::permissions(
        dir.path() / "data/bin/karvo-0.2.0",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    stop_at_world_store(dir, "data");
    const RunResult r = run_karvo(dir, {"--data", "data"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "boot 0.2.0 from data/bin/karvo-0.2.0\n");
    EXPECT_TRUE(r.err.starts_with("boot 0.2.0: Permission denied\nopen data/karvo.db: ")) << r.err;
}

}  // namespace
}  // namespace karvo
