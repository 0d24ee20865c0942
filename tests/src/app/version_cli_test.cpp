/*
 * Runs the built binary through popen with each version flag and checks that it prints only the
 * version line and exits with status 0.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct VersionRun {
    int status = -1;
    std::string out;
};

VersionRun run_binary(const std::string& args) {
    VersionRun result;
    const std::string command = std::string(KARVO_BINARY) + " " + args;
    // The flag is passed unquoted through the shell, which works only because the flags contain no
    // special characters.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return result;
    std::array<char, 256> buf{};
    size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) result.out.append(buf.data(), n);
    // pclose returns the raw wait status, which is 0 only for a normal exit with code 0. If popen
    // fails, status stays -1 and out stays empty.
    result.status = ::pclose(pipe);
    return result;
}

}  // namespace

TEST(VersionCli, LongAndShortFlagsPrintVersion) {
    for (const char* flag : {"--version", "-V"}) {
        const VersionRun r = run_binary(flag);
        EXPECT_EQ(r.status, 0) << flag;
        EXPECT_EQ(r.out, "karvo 0.1.0.000065\n") << flag;
    }
}
