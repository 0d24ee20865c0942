/*
 * Tests the full install of a downloaded release. install_release unpacks the gzip tar package and
 * writes bin/karvo-<version> with the owner execute bit. It test-runs that file with --version
 * and, only if the run answers the expected version, points bin/current at it and removes older
 * executables. Failures return a single stage word: "archive" for a package that cannot be
 * unpacked, "install" for trouble writing under bin, and "verify" for a failed test run. A failed
 * run leaves nothing behind in bin.
 */
#include "src/update/install_release.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <set>

#include "tests/src/update/package_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNew = "0.1.0.000066";
constexpr std::string_view kRunning = "0.1.0.000065";

// The test run is capped at 1.5 seconds, so the "hangs" case, which sleeps for 60, must fail by
// running out of time instead of stalling the test.
InstallSettings settings() {
    InstallSettings s;
    s.running_version = kRunning;
    s.test_run.longest = std::chrono::milliseconds(1500);
    return s;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The error_code overload keeps a missing folder from throwing. A bin that was never created reads
// as an empty set, just like an empty one.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The test run sees standard output as a pipe and nothing open but 0, 1 and 2 (ls adds 3 for
// the folder it reads); it answers the version only then.
constexpr std::string_view kDescriptorLister =
    "#!/bin/sh\n"
    "open=$(/bin/ls /proc/self/fd | /usr/bin/tr '\\n' ' ')\n"
    "[ \"$open\" = '0 1 2 3 ' ] && [ -p /dev/stdout ] && echo 'karvo 0.1.0.000066'\n";

// The test run must print "karvo " followed by the new version. White space around it may include
// tabs and CR LF. The run must exit with 0 and keep its output valid UTF-8 and short. It gets
// exactly one argument, --version, and no HOME. Any other outcome is a "verify" failure.
TEST(InstallRelease, TestRunsTheNewExecutable) {
    struct Case {
        const char* what;
        std::string executable;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"prints the version", "#!/bin/sh\necho 'karvo 0.1.0.000066'\n", true},
        {"white space around it", "#!/bin/sh\nprintf ' \\tkarvo 0.1.0.000066 \\r\\n\\n'\n", true},
        {"no prefix", "#!/bin/sh\necho '0.1.0.000066'\n", false},
        {"another version", "#!/bin/sh\necho 'karvo 0.1.0.000067'\n", false},
        {"exit 1", "#!/bin/sh\necho 'karvo 0.1.0.000066'\nexit 1\n", false},
        {"not UTF-8", "#!/bin/sh\nprintf 'karvo 0.1.0.000066\\377'\n", false},
        {"garbage", std::string("\x01\x02garbage\xff", 10), false},
        {"hangs", "#!/bin/sh\necho 'karvo 0.1.0.000066'\nexec /bin/sleep 60\n", false},
        {"too much output",
         "#!/bin/sh\ni=0\nwhile [ $i -lt 100 ]; do echo "
         "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx; i=$((i+1)); done\n"
         "echo 'karvo 0.1.0.000066'\n",
         false},
        {"arguments and environment",
         "#!/bin/sh\n[ \"$#\" = 1 ] && [ \"$1\" = --version ] && [ -z \"${HOME:-}\" ] && "
         "echo 'karvo 0.1.0.000066'\n",
         true},
        {"descriptors", std::string(kDescriptorLister), true},
    };
    // A descriptor this process holds without close-on-exec must not reach the test run.
    const int leaked = ::open("/dev/null", O_RDONLY);
    // Each case installs into its own fresh folder, so no file left by an earlier case can affect
    // the next.
    for (const Case& c : cases) {
        testing::TempDir dir;
        const auto installed =
            install_release(dir.path(), kNew, testing::make_package(c.executable), settings());
        const fs::path bin = dir.path() / "bin";
        if (c.passes) {
            ASSERT_TRUE(installed.has_value()) << c.what << ": " << installed.error();
            EXPECT_EQ(*installed, bin / "karvo-0.1.0.000066") << c.what;
            EXPECT_EQ(read_file(*installed), c.executable) << c.what;
            // The unpacked file must carry the owner execute bit; without it the boot step's exec
            // would fail with permission denied.
            EXPECT_EQ(fs::status(*installed).permissions() & fs::perms::owner_exec,
                      fs::perms::owner_exec)
                << c.what;
            EXPECT_EQ(read_file(bin / "current"), "0.1.0.000066\n") << c.what;
            // Only the executable and current may remain, so any temporary file used while writing
            // must be gone after success.
            EXPECT_EQ(names_in(bin), (std::set<std::string>{"karvo-0.1.0.000066", "current"}))
                << c.what;
        } else {
            ASSERT_FALSE(installed.has_value()) << c.what;
            EXPECT_EQ(installed.error(), "verify") << c.what;
            // A failed test run must remove the new executable as well, so bin is left empty.
            EXPECT_EQ(names_in(bin), std::set<std::string>{}) << c.what;
        }
    }
    ::close(leaked);
}

// Only the older karvo-0.0.1 goes. The running 0.1.0.000065 stays. The existing file for the new
// version is overwritten with the new body, and hidden temporary names and unrelated files are
// kept. bin/current is rewritten from 0.0.1 to the new version.
TEST(InstallRelease, RemovesOlderExecutablesOnly) {
    testing::TempDir dir;
    dir.write("bin/karvo-0.1.0.000065", "running");
    dir.write("bin/karvo-0.0.1", "old");
    dir.write("bin/karvo-0.1.0.000066", "replaced");
    dir.write("bin/.karvo-0.0.2.tmp", "hidden");
    dir.write("bin/current", "0.0.1\n");
    dir.write("bin/notes", "kept");
    const auto installed =
        install_release(dir.path(), kNew,
                        testing::make_package("#!/bin/sh\necho karvo 0.1.0.000066\n"), settings());
    ASSERT_TRUE(installed.has_value()) << installed.error();
    EXPECT_EQ(names_in(dir.path() / "bin"),
              (std::set<std::string>{"karvo-0.1.0.000065", "karvo-0.1.0.000066", ".karvo-0.0.2.tmp",
                                     "current", "notes"}));
    EXPECT_EQ(read_file(dir.path() / "bin/current"), "0.1.0.000066\n");
}

TEST(InstallRelease, StageWordsOfTheFailures) {
    testing::TempDir dir;
    // An unreadable package is reported before anything is written, so bin is never created.
    EXPECT_EQ(install_release(dir.path(), kNew, "not a package", settings()).error(), "archive");
    EXPECT_FALSE(fs::exists(dir.path() / "bin"));
    // A package whose only entry is karvo.sig has no executable entry, which also counts as an
    // "archive" failure.
    EXPECT_EQ(install_release(dir.path(), kNew, testing::make_package("x", "karvo.sig"), settings())
                  .error(),
              "archive");
    // A file where the folder should be.
    dir.write("bin", "a file");
    // The body "x" would fail the test run. Getting "install" here shows that writing under bin
    // happens, and fails, before verification.
    EXPECT_EQ(install_release(dir.path(), kNew, testing::make_package("x"), settings()).error(),
              "install");
}

}  // namespace
}  // namespace karvo
