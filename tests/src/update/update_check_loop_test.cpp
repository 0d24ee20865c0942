/*
 * Tests the loop that checks for releases in the background. update_check_loop waits first, then
 * repeatedly fetches the announced version, records it in the process-wide update offer, prints an
 * announcement for each newly seen version, and waits again. It ends when the sleep dependency
 * returns false. An answer that cannot be used leaves the offer as it is, while a usable answer
 * that is not newer clears the offered version. The instance identifier is sent, and its file
 * created, only when pinging is on. Fetching, sleeping, randomness, the clock and printing all
 * come in through ReleaseCheckDeps, so tests can script them.
 */
#include "src/update/update_check_loop.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>

#include "src/update/release_cells.hpp"
#include "src/update/update_offer.hpp"
#include "tests/src/fetch/fake_resolver.hpp"
#include "tests/src/fetch/run_async.hpp"
#include "tests/src/fetch/scripted_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

namespace asio = boost::asio;
using std::chrono::seconds;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The offer is shared across the process, so reads and writes go through its lock.
void reset_offer() {
    std::scoped_lock lock(update_offer().lock);
    update_offer().value = UpdateOffer{};
}

// The offer is process-wide: each test starts from and leaves behind an empty one.
struct EmptyOfferAfter {
    ~EmptyOfferAfter() { reset_offer(); }
};

// Returns a copy taken under the lock, so the caller may inspect it without holding the lock.
UpdateOffer offer_now() {
    std::scoped_lock lock(update_offer().lock);
    return update_offer().value;
}

FetchResult text_answer(std::uint16_t status, std::string body) {
    FetchResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

// Answers the checks from a script, then ends the loop at the wait after the last one.
struct ScriptedCheck {
    // The fetch pops one answer per request. The sleep returns false once none are left, so the
    // loop never fetches more answers than the script holds.
    std::deque<FetchResult> answers;
    std::vector<seconds> waits;
    std::vector<std::string> urls;
    std::vector<Headers> headers;
    std::vector<std::string> printed;
    bool cells_set_before_first_wait = false;

    ReleaseCheckDeps deps() {
        ReleaseCheckDeps d;
        d.fetch = [this](std::string url, Headers h) -> asio::awaitable<FetchResult> {
            urls.push_back(std::move(url));
            headers.push_back(std::move(h));
            FetchResult next = std::move(answers.front());
            answers.pop_front();
            co_return next;
        };
        // Only the first wait samples release_cells, to show they are set before the loop first
        // waits.
        d.sleep = [this](seconds wait) -> asio::awaitable<bool> {
            if (waits.empty()) cells_set_before_first_wait = release_cells().has_value();
            waits.push_back(wait);
            co_return !answers.empty();
        };
        // A fixed random value of 5 makes every delay after the first check 10800 + 5 = 10805
        // seconds.
        d.random = [] { return std::optional<std::uint64_t>(5); };
        d.clock_nanos = [] { return 0u; };
        d.print = [this](std::string_view line) { printed.emplace_back(line); };
        return d;
    }
};

// Runs the loop as a coroutine to completion on the test's own executor, so the script's fields
// are complete on return.
void run_loop(const std::filesystem::path& dir, bool ping, ReleaseCheckDeps deps) {
    testing::run_async<bool>([&]() -> asio::awaitable<bool> {
        co_await update_check_loop(dir, "http://release.test", ping, std::move(deps));
        co_return true;
    });
}

// The answers are 99.0.0 (printed), 99.0.0 again (silent), then a 404 and an HTML body, which are
// unusable and leave the offer unchanged. Next, 0.0.1 is usable but not newer and clears the
// version, so the final 99.0.0 is printed a second time.
TEST(UpdateCheckLoop, RecordsAnswersAndAnnouncesEachNewVersionOnce) {
    reset_offer();
    const EmptyOfferAfter cleanup;
    const testing::TempDir dir;
    ScriptedCheck script;
    script.answers.push_back(text_answer(200, " 99.0.0\r\n"));
    script.answers.push_back(text_answer(200, "99.0.0"));
    script.answers.push_back(text_answer(404, "99.1.0"));
    script.answers.push_back(text_answer(200, "<html>99.1.0</html>"));
    script.answers.push_back(text_answer(200, "0.0.1"));
    script.answers.push_back(text_answer(200, "99.0.0"));
    run_loop(dir.path(), true, script.deps());

    EXPECT_TRUE(script.cells_set_before_first_wait);
    EXPECT_EQ(script.printed,
              (std::vector<std::string>{"update 99.0.0 available\n", "update 99.0.0 available\n"}));
    // The loop waits before each of the six checks and once more after the last, when the sleep
    // ends it. The first wait is a fixed 30 seconds.
    ASSERT_EQ(script.waits.size(), 7u);
    EXPECT_EQ(script.waits[0], seconds(30));
    for (std::size_t i = 1; i < script.waits.size(); ++i)
        EXPECT_EQ(script.waits[i], seconds(10805));
    EXPECT_EQ(script.urls.front(), "http://release.test/latest/version");
    EXPECT_EQ(offer_now().version, "99.0.0");

    // Every request is the same one, carrying the identifier the file now keeps.
    std::ifstream in(dir.path() / "instance-id");
    const std::string kept(std::istreambuf_iterator<char>(in), {});
    // A canonical identifier is 36 characters, and the file adds a newline.
    ASSERT_EQ(kept.size(), 37u);
    for (const Headers& h : script.headers) {
        ASSERT_EQ(h.size(), 2u);
        EXPECT_EQ(h[1].first, "X-Karvo-Instance");
        EXPECT_EQ(h[1].second + "\n", kept);
    }
}

// With pinging off, only the User-Agent is sent and no identifier file is made. 0.0.1 is not
// newer, so nothing is printed or offered.
TEST(UpdateCheckLoop, WithoutInstancePingSendsNoIdentifierAndWritesNoFile) {
    reset_offer();
    const EmptyOfferAfter cleanup;
    const testing::TempDir dir;
    ScriptedCheck script;
    script.answers.push_back(text_answer(200, "0.0.1"));
    run_loop(dir.path(), false, script.deps());
    ASSERT_EQ(script.headers.size(), 1u);
    ASSERT_EQ(script.headers[0].size(), 1u);
    EXPECT_EQ(script.headers[0][0].first, "User-Agent");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "instance-id"));
    EXPECT_TRUE(script.printed.empty());
    EXPECT_EQ(offer_now().version, std::nullopt);
}

// While an install is in progress, neither a newer answer nor a not-newer one alters the version
// or phase.
TEST(UpdateCheckLoop, AnAnswerDuringAnInstallChangesNothing) {
    reset_offer();
    const EmptyOfferAfter cleanup;
    {
        std::scoped_lock lock(update_offer().lock);
        update_offer().value.version = "98.0.0";
        update_offer().value.phase = UpdatePhase::Installing;
    }
    const testing::TempDir dir;
    ScriptedCheck script;
    script.answers.push_back(text_answer(200, "99.0.0"));
    script.answers.push_back(text_answer(200, "0.0.1"));
    run_loop(dir.path(), false, script.deps());
    EXPECT_TRUE(script.printed.empty());
    EXPECT_EQ(offer_now().version, "98.0.0");
    EXPECT_EQ(offer_now().phase, UpdatePhase::Installing);
}

// The real fetch against a release server on loopback.
TEST(UpdateCheckLoop, AsksALoopbackReleaseServerWithItsHeaders) {
    reset_offer();
    const EmptyOfferAfter cleanup;
    const testing::TempDir dir;
    {
        // The stored identifier uses the upper-case urn form. It is sent in canonical form, but
        // the file must stay as written.
        std::ofstream(dir.path() / "instance-id")
            << "urn:uuid:0123ABCD-4567-89EF-0123-456789ABCDEF";
    }
    const std::string body = "  99.0.0.00abcd\r\n";
    // The server answers two requests in order: a newer version wrapped in white space, then a
    // "v"-prefixed body that cannot be used.
    testing::ScriptedServer server({
        {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body},
        {"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 6\r\n\r\nv1.0.0"},
    });
    FetchContext ctx;
    ctx.resolver = std::make_shared<testing::FakeResolver>(
        std::map<std::string, testing::FakeResolver::Answer>{});
    ctx.own_addrs = std::make_shared<const std::vector<asio::ip::address>>();
    // The release server listens on loopback, so loopback must be allowed for the real fetch to
    // reach it.
    ctx.allow_loopback = true;

    ReleaseCheckDeps deps = system_release_check_deps(ctx);
    int checks = 0;
    // Only the sleep is replaced, so no real time passes. It returns true twice, before each of
    // the two checks, and false at the third call, ending the loop after the second request.
    deps.sleep = [&checks](seconds) -> asio::awaitable<bool> { co_return checks++ < 2; };
    std::vector<std::string> printed;
    deps.print = [&printed](std::string_view line) { printed.emplace_back(line); };
    testing::run_async<bool>([&]() -> asio::awaitable<bool> {
        co_await update_check_loop(dir.path(), "http://" + server.base(), true, std::move(deps));
        co_return true;
    });

    EXPECT_EQ(printed, std::vector<std::string>{"update 99.0.0.00abcd available\n"});
    EXPECT_EQ(offer_now().version, "99.0.0.00abcd") << "a \"v\" answer changed nothing";
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].starts_with("GET /latest/version HTTP/1.1\r\n")) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: karvo/0.1.0.000065 ("), std::string::npos);
    // The system dependencies set their own User-Agent with the running version, replacing the
    // fetcher's default one in the request.
    EXPECT_EQ(requests[0].find("KARVO/0.1"), std::string::npos) << "the default agent is replaced";
    EXPECT_NE(requests[0].find("\r\nX-Karvo-Instance: 0123abcd-4567-89ef-0123-456789abcdef\r\n"),
              std::string::npos);
    std::ifstream in(dir.path() / "instance-id");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "urn:uuid:0123ABCD-4567-89EF-0123-456789ABCDEF");
}

}  // namespace
}  // namespace karvo
