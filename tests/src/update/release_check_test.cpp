/*
 * Tests the pieces of the periodic release check. These are parsing and generating the instance
 * identifier, building the request, judging the server's answer, comparing versions, recording the
 * result in the update offer, and choosing the delay before the next check. instance_identifier
 * reads a stored identifier in any accepted UUID form and returns it in canonical lower-case
 * hyphenated text. Anything unreadable is replaced with a new version-4 identifier. record_check
 * updates the offer and returns the line to print only when a version is newly announced.
 */
#include "src/update/release_check.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "src/update/instance_id.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

using testing::TempDir;

// Binary mode keeps CR LF and any other bytes exactly as stored, so the tests can check the file
// is left untouched.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(InstanceId, AcceptsTheFourFormsInEitherCase) {
    const std::string want = "0123abcd-4567-89ef-0123-456789abcdef";
    // Plain hyphenated, 32 bare digits, braced, and urn:uuid: forms are all accepted in either
    // case or mixed case. All of them map to the same lower-case hyphenated text.
    for (const char* text : {
             "0123abcd-4567-89ef-0123-456789abcdef",
             "0123ABCD-4567-89EF-0123-456789ABCDEF",
             "0123abcd456789ef0123456789ABCDEF",
             "{0123ABCD-4567-89ef-0123-456789abcdef}",
             "urn:uuid:0123abcd-4567-89ef-0123-456789abcdef",
         }) {
        EXPECT_EQ(canonical_uuid_text(text), want) << text;
    }
    // A wrong digit count, a wrong separator, an unmatched brace, a non-hex digit, and extra
    // trailing digits each reject the text.
    for (const char* text : {
             "",
             "0123abcd-4567-89ef-0123-456789abcde",
             "0123abcd-4567-89ef-0123_456789abcdef",
             "{0123abcd-4567-89ef-0123-456789abcdef",
             "0123abcd456789ef0123456789abcdeg",
             "0123abcd-4567-89ef-0123-456789abcdefff",
             "urn:uuid:0123abcd456789ef0123456789abcdef0",
         }) {
        EXPECT_EQ(canonical_uuid_text(text), std::nullopt) << text;
    }
}

// The version nibble is forced to 4 and the variant's top two bits to 10. So 0xff bytes give
// "4fff" and "bfff", and zero bytes give "4000" and "8000", while every other bit passes through.
TEST(InstanceId, NewIdentifiersAreVersion4) {
    std::array<std::uint8_t, 16> ones;
    ones.fill(0xff);
    EXPECT_EQ(uuid_v4_text(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    EXPECT_EQ(uuid_v4_text({}), "00000000-0000-4000-8000-000000000000");
}

TEST(InstanceId, KeepsAReadableFileUntouchedAndReplacesAnythingElse) {
    const TempDir dir;
    // Surrounding white space and braces are accepted on read. The file keeps its stored spelling,
    // and only the returned text is canonical.
    dir.write("instance-id", "  {0123ABCD-4567-89EF-0123-456789ABCDEF}\r\n");
    EXPECT_EQ(instance_identifier(dir.path()), "0123abcd-4567-89ef-0123-456789abcdef");
    EXPECT_EQ(file_text(dir.path() / "instance-id"),
              "  {0123ABCD-4567-89EF-0123-456789ABCDEF}\r\n");

    // Unparseable text, invalid UTF-8 and an empty file each get a fresh identifier. It is written
    // as the identifier plus a newline, and no .instance-id.tmp is left.
    for (const char* bad : {"not a uuid\n", "\xff\xfe", ""}) {
        dir.write("instance-id", bad);
        const std::string fresh = instance_identifier(dir.path());
        ASSERT_EQ(canonical_uuid_text(fresh), fresh) << bad;
        // Index 14 is the first character of the third group, after eight digits, a hyphen, four
        // digits and a hyphen; it holds the version digit.
        EXPECT_EQ(fresh[14], '4');
        EXPECT_EQ(file_text(dir.path() / "instance-id"), fresh + "\n");
        EXPECT_FALSE(std::filesystem::exists(dir.path() / ".instance-id.tmp"));
        // The next start reads the same identifier back.
        EXPECT_EQ(instance_identifier(dir.path()), fresh);
    }
}

// When the folder does not exist, an identifier is still returned for this run, and no folder or
// file is created for it.
TEST(InstanceId, AFileThatCannotBeWrittenStillGivesAnIdentifier) {
    const TempDir dir;
    const std::string id = instance_identifier(dir.path() / "missing");
    EXPECT_EQ(canonical_uuid_text(id), id);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(ReleaseRequest, CarriesTheUserAgentAndTheInstanceWhenThereIsOne) {
    // The URL is the base plus /latest/version, and the User-Agent names the running version.
    // X-Karvo-Instance follows only when an identifier is given, so the two-argument call gets
    // just the User-Agent header.
    const auto with = release_request("https://r.example", "0123abcd-4567-89ef-0123-456789abcdef",
                                      "0.1.0.000065");
    EXPECT_EQ(with.url, "https://r.example/latest/version");
    ASSERT_EQ(with.headers.size(), 2u);
    EXPECT_EQ(with.headers[0].first, "User-Agent");
    EXPECT_TRUE(with.headers[0].second.starts_with("karvo/0.1.0.000065 ("));
    EXPECT_EQ(with.headers[1], (std::pair<std::string, std::string>{
                                   "X-Karvo-Instance", "0123abcd-4567-89ef-0123-456789abcdef"}));
    EXPECT_EQ(release_request("http://b", std::nullopt).headers.size(), 1u);
}

// A FetchResponse converts implicitly into a successful FetchResult; leaving tls empty means no
// TLS report at all.
FetchResult release_answer(std::uint16_t status, std::string body,
                           std::optional<TlsReport> tls = {}) {
    FetchResponse response;
    response.status = status;
    response.body = std::move(body);
    response.tls = std::move(tls);
    return response;
}

// Only a status 200 body that trims, including no-break spaces, to digits and dots in valid UTF-8
// counts. A TLS report must be absent or valid. An invalid certificate is refused even when the
// content was read anyway. A fetch error gives nothing.
TEST(AnnouncedVersion, OnlyAUsableAnswerCounts) {
    TlsReport valid;
    valid.valid = true;
    TlsReport invalid;
    invalid.error_kind = "self-signed";
    TlsReport insecure = invalid;
    insecure.content_read_insecurely = true;
    struct Case {
        FetchResult result;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {release_answer(200, "0.2.0.000001"), "0.2.0.000001"},
        {release_answer(200, "  0.2.0.000001 \r\n"), "0.2.0.000001"},
        {release_answer(200, "\u00a01.2.3\n", valid), "1.2.3"},
        {release_answer(200, "v0.2.0"), std::nullopt},
        {release_answer(200, "<html><body>Not here</body></html>"), std::nullopt},
        {release_answer(200, ""), std::nullopt},
        {release_answer(200, "0.2.0\xff"), std::nullopt},
        {release_answer(404, "0.2.0"), std::nullopt},
        {release_answer(500, "0.2.0"), std::nullopt},
        {release_answer(200, "0.2.0", invalid), std::nullopt},
        {release_answer(200, "0.2.0", insecure), std::nullopt},
        {std::unexpected(FetchError::Timeout), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(announced_version(c.result), c.want) << (c.result ? c.result->body : "error");
    }
}

// A version is returned only when it is strictly newer. Equal and older versions give nothing, and
// so does the differently padded fourth part "65".
TEST(NewerVersion, ComparesWithTheRunningVersion) {
    EXPECT_EQ(newer_version("0.1.0.000066", "0.1.0.000065"), "0.1.0.000066");
    EXPECT_EQ(newer_version("0.2.0", "0.1.9.ffffff"), "0.2.0");
    EXPECT_EQ(newer_version("0.1.0.000065", "0.1.0.000065"), std::nullopt);
    EXPECT_EQ(newer_version("0.1.0.65", "0.1.0.000065"), std::nullopt);
    EXPECT_EQ(newer_version("0.0.9", "0.1.0.000065"), std::nullopt);
}

// Announcing the same version twice prints once. A repeated version keeps a recorded Failed phase
// and its error.
TEST(RecordCheck, AnnouncesEachNewVersionOnceAndLeavesBusyInstallsAlone) {
    UpdateOffer offer;
    EXPECT_EQ(record_check(offer, "0.2.0"), "update 0.2.0 available\n");
    EXPECT_EQ(record_check(offer, "0.2.0"), std::nullopt) << "announced twice prints once";
    EXPECT_EQ(offer.version, "0.2.0");

    offer.ignored = "0.2.0";
    offer.phase = UpdatePhase::Failed;
    offer.error = "checksum";
    EXPECT_EQ(record_check(offer, "0.2.0"), std::nullopt);
    EXPECT_EQ(offer.phase, UpdatePhase::Failed) << "the same version keeps its failure";

    // An answer that is not newer clears only the version. Phase, error and ignored version stay,
    // so the same version can be announced again later.
    EXPECT_EQ(record_check(offer, std::nullopt), std::nullopt);
    EXPECT_EQ(offer.version, std::nullopt) << "a not-newer answer clears the version";
    EXPECT_EQ(offer.phase, UpdatePhase::Failed);
    EXPECT_EQ(offer.error, "checksum");
    EXPECT_EQ(offer.ignored, "0.2.0");

    EXPECT_EQ(record_check(offer, "0.2.0"), "update 0.2.0 available\n") << "again after a clear";
    EXPECT_EQ(offer.phase, UpdatePhase::Available);
    EXPECT_EQ(offer.error, std::nullopt);
    EXPECT_EQ(offer.ignored, "0.2.0") << "the check never touches the ignored version";

    // While downloading, installing or restarting, neither a new version nor an empty answer
    // changes the offer.
    for (UpdatePhase busy :
         {UpdatePhase::Downloading, UpdatePhase::Installing, UpdatePhase::Restarting}) {
        offer.phase = busy;
        EXPECT_EQ(record_check(offer, "0.3.0"), std::nullopt);
        EXPECT_EQ(record_check(offer, std::nullopt), std::nullopt);
        EXPECT_EQ(offer.version, "0.2.0");
        EXPECT_EQ(offer.phase, busy);
    }
}

// The delay is 10800 seconds plus the random value modulo 32401, so it stays within 10800 to
// 43200. For example, 32400 gives 43200, and 32401 wraps back to 10800. Without a random value the
// clock is used instead: 32402 modulo 32401 is 1, giving 10801.
TEST(NextCheckDelay, StaysBetweenThreeAndTwelveHours) {
    using std::chrono::seconds;
    EXPECT_EQ(next_check_delay(0, 999), seconds(10800));
    EXPECT_EQ(next_check_delay(32400, 0), seconds(43200));
    EXPECT_EQ(next_check_delay(32401, 0), seconds(10800));
    EXPECT_EQ(next_check_delay(UINT64_MAX, 0), seconds(UINT64_MAX % 32401 + 10800));
    EXPECT_EQ(next_check_delay(std::nullopt, 32402), seconds(10801)) << "the clock stands in";
}

}  // namespace
}  // namespace karvo
