/*
 * Calls the update HTTP handlers get_update, ignore_update and install_update directly. It checks
 * their status codes, their JSON bodies and the changes they make to the process-wide update
 * offer. The fixture clears the offer before and after each test, and reads or replaces it under
 * its lock through set and now. Its install helper hands install_update the release cells and a
 * start callback. That callback only records the base, data directory and version it would start a
 * job with.
 */
#include "src/update/update_routes.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "src/update/build_arch.hpp"
#include "src/update/update_offer.hpp"

namespace karvo {
namespace {

using nlohmann::json;

// The four-part text counts as a release build; the three-part kDevBuild counts as a development
// build, which turns off automatic installs.
constexpr std::string_view kRelease = "0.1.0.000065";
constexpr std::string_view kDevBuild = "0.1.0";

class UpdateRoutes : public ::testing::Test {
  protected:
    void SetUp() override { set({}); }
    // The offer is process-wide: leave it empty for whatever runs next.
    void TearDown() override { set({}); }

    static void set(UpdateOffer offer) {
        std::scoped_lock lock(update_offer().lock);
        update_offer().value = std::move(offer);
    }
    static UpdateOffer now() {
        std::scoped_lock lock(update_offer().lock);
        return update_offer().value;
    }
    static UpdateOffer announced(std::string version) {
        UpdateOffer offer;
        offer.version = std::move(version);
        return offer;
    }

    Response install(std::string_view running = kRelease) {
        return install_update(
            cells,
            [this](ReleaseCells c, std::string v) {
                started.push_back(c.base + " " + c.data_dir.string() + " " + v);
            },
            running);
    }

    // Reset to std::nullopt in InstallRefusesInOrder to stand for a server with no release cells.
    std::optional<ReleaseCells> cells = ReleaseCells{"/data", "https://r.test"};
    std::vector<std::string> started;
};

json update_body(const Response& r) {
    return json::parse(r.body);
}

json error(std::string_view code, std::string_view message) {
    return json{{"error", code}, {"message", message}};
}

TEST_F(UpdateRoutes, GetShowsTheRunningBuildAndTheOffer) {
    Response r = get_update(kRelease);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(update_body(r),
              (json{{"version", kRelease}, {"variant", kBuildArch}, {"update", nullptr}}));

    // ignored differs from version, so the view reports ignored as false; the view reports true
    // when the two texts match.
    UpdateOffer offer = announced("0.2.0");
    offer.ignored = "0.1.9";
    offer.phase = UpdatePhase::Failed;
    offer.error = "checksum";
    set(offer);
    EXPECT_EQ(update_body(get_update(kRelease))["update"], (json{{"version", "0.2.0"},
                                                                 {"ignored", false},
                                                                 {"phase", "failed"},
                                                                 {"error", "checksum"},
                                                                 {"automatic", true}}));
    // automatic follows the running build: it is false when the version passed in is a development
    // build.
    EXPECT_EQ(update_body(get_update(kDevBuild))["update"]["automatic"], false);
    EXPECT_EQ(update_offer_json(), update_body(get_update())["update"]) << "the state view's value";
}

TEST_F(UpdateRoutes, IgnoreTakesOneVersionTextOnly) {
    set(announced("0.2.0"));
    // Refused bodies: empty, not JSON, a missing or non-string version, duplicate keys, trailing
    // text, arrays other than one string, null and a bare string; each gets 400 and leaves ignored
    // unset.
    for (const char* bad :
         {"", "not json", "{\"v\":1}", "{\"version\":2}",
          "{\"version\":\"0.2.0\",\"version\":\"0.2.0\"}", "{\"version\":\"0.2.0\"} x", "[]",
          "[\"0.2.0\",\"x\"]", "null", "\"0.2.0\""}) {
        const Response r = ignore_update(bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(update_body(r), error("bad_request", "需要 version")) << bad;
    }
    EXPECT_EQ(now().ignored, std::nullopt);
    for (const char* good :
         {" {\"version\":\"0.2.0\",\"note\":[1]} \n", "[\"0.2.0\"]", "{\"version\":\"0.2.0\"}"}) {
        const Response r = ignore_update(good);
        EXPECT_EQ(r.status, 200) << good;
        EXPECT_EQ(update_body(r)["update"]["ignored"], true) << good;
    }
}

TEST_F(UpdateRoutes, IgnoreNamesTheAnnouncedVersionInAnyPhase) {
    // With no offer announced, any version is stale.
    EXPECT_EQ(update_body(ignore_update(R"({"version":"0.2.0"})")),
              error("stale", "这个版本不是当前可升级的版本"));
    UpdateOffer offer = announced("0.2.0");
    offer.phase = UpdatePhase::Installing;
    set(offer);
    const Response other = ignore_update(R"({"version":"0.2.0.0"})");
    EXPECT_EQ(other.status, 409) << "texts compare byte for byte";
    const Response ok = ignore_update(R"({"version":"0.2.0"})");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(update_body(ok), (json{{"update",
                                      {{"version", "0.2.0"},
                                       {"ignored", true},
                                       {"phase", "installing"},
                                       {"error", nullptr},
                                       {"automatic", true}}}}));
    // Ignoring only marks the version; the installing phase is kept.
    EXPECT_EQ(now().phase, UpdatePhase::Installing);
}

TEST_F(UpdateRoutes, InstallRefusesInOrder) {
    set(announced("0.2.0"));
    // The development-build check comes first: it answers even though an offer exists.
    EXPECT_EQ(update_body(install(kDevBuild)), error("dev_build", "开发构建不自动升级"));
    const std::optional<ReleaseCells> set_cells = cells;
    cells.reset();
    EXPECT_EQ(update_body(install()), error("unavailable", "没有可升级的版本")) << "check off";
    cells = set_cells;
    set({});
    // With the cells restored but no offer, the answer is a 409 with the same unavailable error.
    const Response none = install();
    EXPECT_EQ(none.status, 409);
    EXPECT_EQ(update_body(none), error("unavailable", "没有可升级的版本"));
    // Each running phase refuses a new install.
    for (UpdatePhase busy :
         {UpdatePhase::Downloading, UpdatePhase::Installing, UpdatePhase::Restarting}) {
        UpdateOffer offer = announced("0.2.0");
        offer.phase = busy;
        set(offer);
        EXPECT_EQ(update_body(install()), error("busy", "正在升级"));
    }
    EXPECT_TRUE(started.empty());
}

TEST_F(UpdateRoutes, InstallStartsOneJobAndAFailedOneAgain) {
    // A failed, ignored offer can still be installed; starting it resets the phase to downloading
    // and clears the error.
    UpdateOffer offer = announced("0.2.0");
    offer.ignored = "0.2.0";
    offer.phase = UpdatePhase::Failed;
    offer.error = "verify";
    set(offer);
    const Response first = install();
    EXPECT_EQ(first.status, 202);
    EXPECT_EQ(update_body(first)["update"]["phase"], "downloading");
    EXPECT_EQ(update_body(first)["update"]["error"], nullptr);
    EXPECT_EQ(started, std::vector<std::string>{"https://r.test /data 0.2.0"});

    // The first install left the offer in downloading, so this request is refused and starts
    // nothing.
    EXPECT_EQ(install().status, 409) << "a second request while the job runs";
    EXPECT_EQ(started.size(), 1u);

    // Marking the offer failed again lets a retry start a second job.
    UpdateOffer failed = now();
    failed.phase = UpdatePhase::Failed;
    failed.error = "download";
    set(failed);
    EXPECT_EQ(install().status, 202);
    EXPECT_EQ(started.size(), 2u);
}

}  // namespace
}  // namespace karvo
