/*
 * Runs the end-to-end shell scripts from tests/e2e against the built binaries. Each BlackBox test
 * passes a script name to run_checks. run_checks skips the test unless it has root and "unshare
 * -n" works, then runs run.sh through bash with the binary paths supplied as compile definitions.
 * It expects exit status 0 and prints the combined output on failure.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace karvo {
namespace {

struct Outcome {
    int status = -1;
    std::string output;
};

// Captures stdout and stderr together. The status stays -1 when popen fails or when the child does
// not exit normally.
Outcome run_command(const std::string& command) {
    Outcome outcome;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen((command + " 2>&1").c_str(), "r"), ::pclose);
    if (!pipe) return outcome;
    std::array<char, 4096> buffer{};
    // Reads 4096-byte chunks until fread returns 0.
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) {
        outcome.output.append(buffer.data(), n);
    }
    // release hands the stream to this explicit pclose so the unique_ptr's deleter does not close
    // it a second time. pclose returns the wait status, which WIFEXITED and WEXITSTATUS decode.
    const int status = ::pclose(pipe.release());
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// The black-box checks run the real binary in a private network namespace, which needs root.
void run_checks(const std::string& script) {
    // GTEST_SKIP returns from run_checks, and the test then ends as skipped because nothing
    // follows the call.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a private network namespace";
    if (run_command("unshare -n true").status != 0) GTEST_SKIP() << "unshare -n is unavailable";
    const std::string dir = std::string(KARVO_SOURCE_DIR) + "/tests/e2e/";
    const Outcome outcome =
        run_command(std::string("KARVO_NEXT_BINARY='") + KARVO_NEXT_BINARY + "' bash '" + dir +
                    "run.sh' '" + KARVO_BINARY + "' '" + dir + script + "'");
    EXPECT_EQ(outcome.status, 0) << outcome.output;
}

TEST(BlackBox, StartUp) {
    run_checks("start_up.sh");
}

TEST(BlackBox, PoliciesAndNames) {
    run_checks("policies_names.sh");
}

TEST(BlackBox, ManualObservationFlow) {
    run_checks("manual_flow.sh");
}

TEST(BlackBox, ServerFaults) {
    run_checks("server_faults.sh");
}

TEST(BlackBox, NeighborSource) {
    run_checks("neighbor.sh");
}

TEST(BlackBox, MdnsBrowsing) {
    run_checks("mdns.sh");
}

TEST(BlackBox, SsdpAndUpnp) {
    run_checks("ssdp.sh");
}

TEST(BlackBox, IntakeFlood) {
    run_checks("intake_flood.sh");
}

TEST(BlackBox, WsDiscovery) {
    run_checks("ws_discovery.sh");
}

TEST(BlackBox, Reachability) {
    run_checks("reachability.sh");
}

TEST(BlackBox, ControlAccess) {
    run_checks("control_access.sh");
}

TEST(BlackBox, Candidates) {
    run_checks("candidates.sh");
}

TEST(BlackBox, CandidatesStopDuringProbes) {
    run_checks("candidates_stop.sh");
}

TEST(BlackBox, UpdateCheck) {
    run_checks("update_check.sh");
}

TEST(BlackBox, UpdateInstall) {
    run_checks("update_install.sh");
}

TEST(BlackBox, ManualEntries) {
    run_checks("manual_entries.sh");
}

TEST(BlackBox, ControlDevices) {
    run_checks("control_devices.sh");
}

TEST(BlackBox, ImportsUnderLoad) {
    run_checks("imports.sh");
}

}  // namespace
}  // namespace karvo
