/*
 * Tests how the boot step decides whether to hand over to an installed release and how it replaces
 * the process with one. find_installed_version reads the version named in bin/current under the
 * given root, trims surrounding white space, and returns that version's executable only when it is
 * strictly newer than the running version and bin/karvo-<version> resolves to a regular file.
 * exec_into passes the operating system's error back as an error code, and rejects arguments
 * containing NUL bytes with invalid_argument before trying to execute anything.
 */
#include "src/update/boot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/update/exec_into.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

using testing::TempDir;

// White space around the version may include Unicode spaces and line separators, not only ASCII. A
// "v" prefix, two versions on one line, an invalid UTF-8 byte, an equal or older version, and a
// missing executable all mean no handover.
TEST(FindInstalledVersion, HandsOverOnlyToANewerRegularFile) {
    struct Case {
        const char* current;     // content of bin/current; nullptr: no file
        const char* executable;  // bin/karvo-{name} written as a regular file; nullptr: none
        const char* want;        // version text handed over to; nullptr: none
    };
    const Case cases[] = {
        {"0.2.0.000001\n", "0.2.0.000001", "0.2.0.000001"},
        {"  0.1.0.000066\r\n", "0.1.0.000066", "0.1.0.000066"},
        {"\u3000\u00a00.2.0\u2028", "0.2.0", "0.2.0"},
        {"0.1.0.000065", "0.1.0.000065", nullptr},
        {"0.1.0.000064", "0.1.0.000064", nullptr},
        {"0.0.9", "0.0.9", nullptr},
        {"v0.2.0", "v0.2.0", nullptr},
        {"0.2.0\n", nullptr, nullptr},
        {"0.2.0 0.3.0", "0.2.0 0.3.0", nullptr},
        {"\xff"
         "0.2.0",
         nullptr, nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const TempDir dir;
        if (c.current != nullptr) dir.write("bin/current", c.current);
        if (c.executable != nullptr)
            dir.write(std::string("bin/karvo-") + c.executable, "#!/bin/sh\n");
        // The running version here is 0.1.0.000065, so 0.1.0.000066 and 0.2.0 are newer and hand
        // over, while 0.1.0.000065 itself and 0.1.0.000064 do not.
        const auto found = find_installed_version(dir.path(), "0.1.0.000065");
        if (c.want == nullptr) {
            EXPECT_EQ(found, std::nullopt) << c.current;
            continue;
        }
        ASSERT_TRUE(found.has_value()) << c.current;
        EXPECT_EQ(found->version_text, c.want);
        EXPECT_EQ(found->executable, dir.path() / "bin" / (std::string("karvo-") + c.want));
    }
}

// The executable's kind is judged after following links. A dangling link and a directory are
// refused, but a symbolic link to a regular file counts.
TEST(FindInstalledVersion, FollowsLinksAndSkipsOtherKindsOfFile) {
    const TempDir dir;
    dir.write("bin/current", "0.2.0\n");
    dir.write("target", "#!/bin/sh\n");
    std::filesystem::create_directory_symlink(dir.path() / "nowhere",
                                              dir.path() / "bin/karvo-0.2.0");
    EXPECT_EQ(find_installed_version(dir.path(), "0.1.0.000065"), std::nullopt) << "dangling link";

    std::filesystem::remove(dir.path() / "bin/karvo-0.2.0");
    std::filesystem::create_directory(dir.path() / "bin/karvo-0.2.0");
    EXPECT_EQ(find_installed_version(dir.path(), "0.1.0.000065"), std::nullopt) << "directory";

    std::filesystem::remove(dir.path() / "bin/karvo-0.2.0");
    std::filesystem::create_symlink(dir.path() / "target", dir.path() / "bin/karvo-0.2.0");
    EXPECT_TRUE(find_installed_version(dir.path(), "0.1.0.000065").has_value()) << "link to file";
}

TEST(FindInstalledVersion, DevelopmentBuildAndUnreadableCurrentNeverHandOver) {
    const TempDir dir;
    dir.write("bin/karvo-0.2.0", "#!/bin/sh\n");
    std::filesystem::create_directories(dir.path() / "bin/current");
    EXPECT_EQ(find_installed_version(dir.path(), "0.1.0.000065"), std::nullopt)
        << "current is a folder";

    std::filesystem::remove(dir.path() / "bin/current");
    dir.write("bin/current", "0.2.0");
    EXPECT_EQ(find_installed_version(dir.path(), "0.1.0"), std::nullopt);
    EXPECT_EQ(find_installed_version(dir.path(), "0.1.0.000065.1"), std::nullopt);
    EXPECT_TRUE(find_installed_version(dir.path(), "0.1.0.000065").has_value());
}

// On success exec_into would replace this test process with /bin/true. The invalid_argument result
// therefore shows that the NUL check runs before execution, whether the NUL is in an argument or
// in the path.
TEST(ExecInto, RefusesNulBytesBeforeAnythingChanges) {
    const std::vector<std::string> args{"ok", std::string("bad\0arg", 7)};
    EXPECT_EQ(exec_into("/bin/true", args), std::make_error_code(std::errc::invalid_argument));
    EXPECT_EQ(exec_into(std::string("/bin/tr\0ue", 10), {}),
              std::make_error_code(std::errc::invalid_argument));
}

// A script that is only written, never made executable, is expected to give permission_denied. A
// missing path gives no_such_file_or_directory, both straight from the failed exec.
TEST(ExecInto, ReportsTheOperatingSystemError) {
    const TempDir dir;
    const auto script = dir.write("not-executable", "#!/bin/sh\n");
    EXPECT_TRUE(exec_into(script, {}) == std::errc::permission_denied);
    EXPECT_TRUE(exec_into(dir.path() / "missing", {}) == std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace karvo
