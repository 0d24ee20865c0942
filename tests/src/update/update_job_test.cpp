/*
 * Drives run_update_job from start to end, with every outside effect replaced by ScriptedJob's
 * scripted lambdas. It checks the URLs the job fetches, the bytes it installs, the offer phase at
 * each outside call, what it prints and the offer it leaves. Each test first builds an
 * OfferForJob, so the process-wide offer starts in the downloading phase the install route would
 * leave, and is reset when the test ends. ScriptedJob's defaults succeed up to exec, which returns
 * permission_denied, so a full run ends Failed with the stage word "exec" instead of replacing the
 * test process. Single fields are then changed to make one stage fail.
 */
#include "src/update/update_job.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "src/fetch/icon_hash.hpp"
#include "src/update/checksum_list.hpp"
#include "src/update/update_offer.hpp"
#include "tests/src/fetch/run_async.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Installed = std::expected<fs::path, std::string>;

// Package body that the scripted fetch returns; its icon_hash goes into good_list, so the checksum
// step passes by default.
const std::string kPackage = "package bytes";

// Copies the offer out under its lock, so the tests read one consistent snapshot of a value the
// job also writes.
UpdateOffer job_offer() {
    std::scoped_lock lock(update_offer().lock);
    return update_offer().value;
}

// Each job starts from an offer the install route left: announced, ignored, "downloading".
struct OfferForJob {
    OfferForJob() {
        std::scoped_lock lock(update_offer().lock);
        update_offer().value = UpdateOffer{.version = "0.1.0.000066",
                                           .ignored = "0.1.0.000066",
                                           .phase = UpdatePhase::Downloading,
                                           .error = std::nullopt};
    }
    // Restores an empty offer, so the next test, or the next loop case in
    // EachFailureEndsWithItsStageWord, starts clean.
    ~OfferForJob() {
        std::scoped_lock lock(update_offer().lock);
        update_offer().value = UpdateOffer{};
    }
};

// Wraps a plain HTTP answer with no TLS report as a successful FetchResult.
FetchResult job_answer(std::uint16_t status, std::string body) {
    FetchResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Adds a TLS report to an existing answer; result must hold a response and not a FetchError, since
// it is dereferenced.
FetchResult over_tls(FetchResult result, bool valid) {
    result->tls = TlsReport{};
    result->tls->valid = valid;
    return result;
}

// One checksum line in the hash, two spaces, file name layout, naming the package_name() this
// build asks for.
std::string good_list() {
    return icon_hash(kPackage) + "  " + package_name() + "\n";
}

// Stands in for everything outside the job and notes what it was asked and in which phase.
struct ScriptedJob {
    // Defaults: both fetches answer 200 with matching bytes, install yields the versioned binary
    // path, the world saves and no stop is pending.
    FetchResult list = job_answer(200, good_list());
    FetchResult package = job_answer(200, kPackage);
    std::optional<Installed> installed = Installed(fs::path("/data/bin/karvo-0.1.0.000066"));
    bool saved = true;
    bool stopping = false;
    // Exec returns an error, so even the happy path never leaves the test process and ends in the
    // job's exec failure handling.
    std::error_code exec_error = std::make_error_code(std::errc::permission_denied);

    std::vector<std::string> urls;
    std::vector<std::string> phases;  // at the package fetch, the install, the save, the exec
    // Set only when install or exec is reached; the failure cases check these to see how far the
    // job got.
    std::optional<std::string> installed_bytes;
    std::optional<fs::path> executed;

    // Records the offer phase at the moment of each outside call, which shows the order in which
    // the job advances the phase.
    void note_phase() { phases.emplace_back(update_phase_text(job_offer().phase)); }

    // Each lambda captures this, so the ScriptedJob must outlive the job run.
    UpdateJobDeps deps() {
        UpdateJobDeps d;
        d.fetch_list = [this](std::string url) -> asio::awaitable<FetchResult> {
            urls.push_back(std::move(url));
            co_return list;
        };
        d.fetch_package = [this](std::string url) -> asio::awaitable<FetchResult> {
            urls.push_back(std::move(url));
            note_phase();
            co_return package;
        };
        d.install = [this](fs::path, std::string,
                           std::string bytes) -> asio::awaitable<std::optional<Installed>> {
            installed_bytes = std::move(bytes);
            note_phase();
            co_return installed;
        };
        // Sleeping returns at once, so no test waits on real time.
        d.sleep = [](std::chrono::milliseconds) -> asio::awaitable<void> { co_return; };
        d.save_world = [this]() -> asio::awaitable<bool> {
            note_phase();
            co_return saved;
        };
        d.stopping = [this] { return stopping; };
        d.exec = [this](const fs::path& path) {
            note_phase();
            executed = path;
            return exec_error;
        };
        return d;
    }

    // Builds the cells from /data and the test release host; the URLs checked in the first test
    // are that host followed by the version and the file name.
    void run() {
        testing::run_async<bool>([this]() -> asio::awaitable<bool> {
            // Named first: g++ 12 mishandles temporaries that are coroutine arguments inside a
            // co_await expression.
            ReleaseCells cells{"/data", "https://release.test"};
            std::string version = "0.1.0.000066";
            UpdateJobDeps stand_ins = deps();
            co_await run_update_job(std::move(cells), std::move(version), std::move(stand_ins));
            co_return true;
        });
    }
};

// A full run fetches the list, then the package, installs the verified bytes, saves and execs; the
// phases show installing at install and restarting at both save and exec.
TEST(UpdateJob, FetchesVerifiesInstallsSavesAndRestarts) {
    OfferForJob offer;
    ScriptedJob job;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    job.run();
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(job.urls,
              (std::vector<std::string>{"https://release.test/0.1.0.000066/SHA256SUMS",
                                        "https://release.test/0.1.0.000066/" + package_name()}));
    EXPECT_EQ(job.installed_bytes, kPackage);
    EXPECT_EQ(job.phases,
              (std::vector<std::string>{"downloading", "installing", "restarting", "restarting"}));
    EXPECT_EQ(job.executed, fs::path("/data/bin/karvo-0.1.0.000066"));
    // The restart line goes to stdout and the exec error message to stderr.
    EXPECT_EQ(out, "update 0.1.0.000066: restarting into /data/bin/karvo-0.1.0.000066\n");
    EXPECT_EQ(err, "update 0.1.0.000066: exec failed: " +
                       std::make_error_code(std::errc::permission_denied).message() + "\n");
    // A failed restart leaves version and ignored as OfferForJob set them; only phase and error
    // change.
    const UpdateOffer after = job_offer();
    EXPECT_EQ(after.phase, UpdatePhase::Failed);
    EXPECT_EQ(after.error, "exec");
    EXPECT_EQ(after.version, "0.1.0.000066");
    EXPECT_EQ(after.ignored, "0.1.0.000066");
}

// When save_world reports false, the job stops before exec and records the same exec stage word.
TEST(UpdateJob, NoRestartWithoutASavedWorld) {
    OfferForJob offer;
    ScriptedJob job;
    job.saved = false;
    ::testing::internal::CaptureStderr();
    job.run();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "update 0.1.0.000066: exec failed: world not saved\n");
    EXPECT_FALSE(job.executed.has_value());
    EXPECT_EQ(job_offer().phase, UpdatePhase::Failed);
    EXPECT_EQ(job_offer().error, "exec");
}

// A stop signal during the restart's save: the process stops instead of becoming the new version.
TEST(UpdateJob, NoRestartOnceTheServerIsStopping) {
    OfferForJob offer;
    ScriptedJob job;
    job.stopping = true;
    ::testing::internal::CaptureStderr();
    job.run();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "update 0.1.0.000066: exec failed: the server is stopping\n");
    EXPECT_FALSE(job.executed.has_value());
    EXPECT_EQ(job_offer().phase, UpdatePhase::Failed);
    EXPECT_EQ(job_offer().error, "exec");
}

// Each case breaks one step; installs tells whether the install dep was still reached, which
// happens only once both downloads and the checksum pass.
TEST(UpdateJob, EachFailureEndsWithItsStageWord) {
    struct Case {
        const char* what;
        std::function<void(ScriptedJob&)> set_up;
        std::string stage;
        bool installs;
    };
    // A valid checksum line for a different file name, so the list has no entry for this build's
    // package.
    const std::string other_arch = icon_hash(kPackage) + "  linux-other.tar.gz\n";
    // Fetch errors, non-200 statuses and invalid TLS reports all map to download; a missing list
    // line maps to package; mismatched bytes map to checksum; an install error text becomes the
    // stage itself; an empty install result maps to install.
    const std::vector<Case> cases = {
        {"list not fetched", [](ScriptedJob& j) { j.list = std::unexpected(FetchError::Timeout); },
         "download", false},
        {"list 404", [](ScriptedJob& j) { j.list = job_answer(404, good_list()); }, "download",
         false},
        {"list with a bad certificate",
         [](ScriptedJob& j) { j.list = over_tls(job_answer(200, good_list()), false); }, "download",
         false},
        {"list names another architecture",
         [&](ScriptedJob& j) { j.list = job_answer(200, other_arch); }, "package", false},
        {"package 404", [](ScriptedJob& j) { j.package = job_answer(404, kPackage); }, "download",
         false},
        {"package too large",
         [](ScriptedJob& j) { j.package = std::unexpected(FetchError::TooLarge); }, "download",
         false},
        {"package with a bad certificate",
         [](ScriptedJob& j) { j.package = over_tls(job_answer(200, kPackage), false); }, "download",
         false},
        {"package one bit off",
         [](ScriptedJob& j) { j.package = job_answer(200, "package bytef"); }, "checksum", false},
        {"install refused",
         [](ScriptedJob& j) { j.installed = Installed(std::unexpected("verify")); }, "verify",
         true},
        {"install work item failed", [](ScriptedJob& j) { j.installed = std::nullopt; }, "install",
         true},
    };
    for (const Case& c : cases) {
        // Built inside the loop, so every case starts from the downloading offer and is reset
        // after it.
        OfferForJob offer;
        ScriptedJob job;
        c.set_up(job);
        ::testing::internal::CaptureStderr();
        job.run();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "update 0.1.0.000066: failed (" + c.stage + ")\n")
            << c.what;
        const UpdateOffer after = job_offer();
        EXPECT_EQ(after.phase, UpdatePhase::Failed) << c.what;
        EXPECT_EQ(after.error, c.stage) << c.what;
        EXPECT_EQ(after.version, "0.1.0.000066") << c.what;
        EXPECT_EQ(after.ignored, "0.1.0.000066") << c.what;
        EXPECT_EQ(job.installed_bytes.has_value(), c.installs) << c.what;
        EXPECT_FALSE(job.executed.has_value()) << c.what;
    }
}

// A TLS report marked valid is accepted for both fetches, so the run reaches exec; output is
// captured only to keep it quiet.
TEST(UpdateJob, AValidCertificateCounts) {
    OfferForJob offer;
    ScriptedJob job;
    job.list = over_tls(job_answer(200, good_list()), true);
    job.package = over_tls(job_answer(200, kPackage), true);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    job.run();
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(job.executed.has_value());
}

}  // namespace
}  // namespace karvo
