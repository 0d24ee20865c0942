/*
 * Tests score_resolve_candidate, which matches every token of a parsed query against one
 * ResolveCandidate. It returns no hit when any token matches nothing, otherwise a ResolveHit with
 * summed points and a MatchReason per contribution, in order. Fixture supplies one file-access
 * candidate; score and expect_score wrap the call and check that the hit keeps the candidate's
 * ids. The expected sums give exact name 800, exact alias 1000, prefix 500, substring 300,
 * protocol 700, kind 250, group 250, and presence 100 when current, 20 when stale, -200 when
 * absent. Later tests cover usage bonuses, 32-bit clamping and sort_resolve_hits order.
 */
#include "core/resolve/resolve_rank.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace karvo::core;

namespace {

using R = MatchReason;
using K = CapabilityKind;

// An empty vocabulary leaves only the built-in kind, group and scheme words.
ResolveQuery rank_query(std::string_view text) {
    return parse_resolve_query(text, ResolveVocabulary{});
}

// Fixed "now"; the usage cases place the last use relative to it.
const Timestamp kRankedAt = Timestamp::from_seconds(1'700'000'000);

// Only the scheme is set. The fixture's upper-case "HTTP" and "SMB" show that lower-case query
// words still match them.
Endpoint scheme_endpoint(std::string scheme) {
    Endpoint e;
    e.scheme = std::move(scheme);
    return e;
}

// A current capability "NAS" of kind file-access on the device "Storage Box", reachable by SMB.
struct Fixture {
    std::vector<std::string> aliases = {"Vault"};
    std::vector<Endpoint> endpoints = {scheme_endpoint("HTTP"), scheme_endpoint("SMB")};
    ResolveCandidate c;
    Fixture() {
        c.capability = CapabilityId(7);
        c.entity = EntityId(3);
        c.kind = K::FileAccess;
        c.presence = Presence::Current;
        c.name = "NAS";
        c.entity_name = "Storage Box";
        c.entity_aliases = aliases;
        c.endpoints = endpoints;
    }
};

struct Expect {
    std::int32_t score;
    std::vector<MatchReason> reasons;
};

// Returns nullopt for no hit. For a hit it first checks that the ids are the candidate's, then
// keeps only the score and reasons.
std::optional<Expect> score(std::string_view query, const ResolveCandidate& c,
                            Timestamp now = kRankedAt) {
    auto hit = score_resolve_candidate(rank_query(query), c, now);
    if (!hit) return std::nullopt;
    EXPECT_EQ(hit->capability, c.capability);
    EXPECT_EQ(hit->entity, c.entity);
    return Expect{hit->score, hit->reasons};
}

// ASSERT_TRUE here ends only this helper, not the calling test, so the caller's later checks still
// run.
void expect_score(std::string_view query, const ResolveCandidate& c, std::int32_t points,
                  std::vector<MatchReason> reasons, Timestamp now = kRankedAt) {
    const auto got = score(query, c, now);
    ASSERT_TRUE(got) << query;
    EXPECT_EQ(got->score, points) << query;
    EXPECT_EQ(got->reasons, reasons) << query;
}

}  // namespace

TEST(ResolveRank, TokensEarnPointsOrFail) {
    Fixture f;
    struct Case {
        std::string query;
        std::optional<std::int32_t> score;  // none: not a hit
        std::vector<MatchReason> reasons;
    };
    // "smb nas" sums protocol 700, kind 250, exact name 800 and presence 100 for 1850. One
    // unmatched token, as in "nas printer", drops the whole candidate. "https" fails because no
    // endpoint has that scheme, though "http" matches "HTTP". "nas nas" counts the name twice.
    const std::vector<Case> cases = {
        {"nas", 900, {R::ExactName, R::Presence}},
        {"NA", 600, {R::Prefix, R::Presence}},
        {"box", 400, {R::Substring, R::Presence}},
        {"stor", 600, {R::Prefix, R::Presence}},  // through the entity name
        {"vault", 1100, {R::ExactAlias, R::Presence}},
        {"printer", std::nullopt, {}},
        {"nas printer", std::nullopt, {}},
        {"files", 350, {R::Kind, R::Presence}},
        {"shell", std::nullopt, {}},
        {"storage", 350, {R::Kind, R::Presence}},  // the kind word, not the group
        {"home", std::nullopt, {}},
        {"cifs", 1050, {R::Protocol, R::Kind, R::Presence}},  // endpoint "SMB" by alias
        {"smb nas", 1850, {R::Protocol, R::Kind, R::ExactName, R::Presence}},
        {"https", std::nullopt, {}},
        {"http", 800, {R::Protocol, R::Presence}},  // implies no kind
        {"nfs", std::nullopt, {}},
        {"vnc", std::nullopt, {}},
        {"nas nas", 1700, {R::ExactName, R::ExactName, R::Presence}},
    };
    for (const auto& c : cases) {
        const auto got = score(c.query, f.c);
        ASSERT_EQ(got.has_value(), c.score.has_value()) << c.query;
        if (!got) continue;
        EXPECT_EQ(got->score, *c.score) << c.query;
        EXPECT_EQ(got->reasons, c.reasons) << c.query;
    }
}

TEST(ResolveRank, UserNamesCountAsAliasesAndNames) {
    Fixture f;
    // A device name "nas" scores both as an exact alias (1000) and as an exact name (800), plus
    // presence: 1900.
    f.c.device_name = "nas";
    expect_score("nas", f.c, 1900, {R::ExactAlias, R::ExactName, R::Presence});

    Fixture g;
    g.c.capability_name = "Living Room TV";
    expect_score("living", g.c, 600, {R::Prefix, R::Presence});
    expect_score("room", g.c, 400, {R::Substring, R::Presence});
    // Three word tokens: the whole user name is never one alias.
    expect_score("living room tv", g.c, 1200, {R::Prefix, R::Substring, R::Substring, R::Presence});

    // Aliases and user names compare fully lower-cased.
    Fixture h;
    h.aliases = {"ΑΡΧΕΙΑ"};
    // The candidate's aliases are set again after the fixture's list changes.
    h.c.entity_aliases = h.aliases;
    h.c.device_name = "Büro";
    expect_score("αρχεια", h.c, 1100, {R::ExactAlias, R::Presence});
    // "BÜRO" lower-cases to the device name's "büro", giving alias plus name as in the first case.
    expect_score("BÜRO", h.c, 1900, {R::ExactAlias, R::ExactName, R::Presence});
}

TEST(ResolveRank, NamesOutsideAsciiLowerToAsciiLetters) {
    // The Kelvin sign lowers to "k": a name that is not ASCII is never ruled out by its bytes.
    Fixture f;
    f.c.name = "\u212Aelvin Probe";
    expect_score("kelvin", f.c, 600, {R::Prefix, R::Presence});
    // Every token must match, so the unmatched "zz" still sinks the candidate.
    EXPECT_FALSE(score("kelvin zz", f.c));
    // The same name asked twice answers the same.
    expect_score("KELVIN", f.c, 600, {R::Prefix, R::Presence});
}

TEST(ResolveRank, GroupsFollowKinds) {
    struct Case {
        K kind;
        std::string query;
        bool hit;
    };
    // Administration answers "network", RemoteShell and RemoteDesktop answer "development", and
    // Camera and MediaPlayback answer "home". Application, Unknown and Printing answer none of the
    // words tried.
    const std::vector<Case> cases = {
        {K::FileAccess, "storage", true},  // here the kind token
        {K::Administration, "network", true},    {K::RemoteShell, "development", true},
        {K::RemoteDesktop, "development", true}, {K::Camera, "home", true},
        {K::MediaPlayback, "home", true},        {K::Application, "home", false},
        {K::Unknown, "network", false},          {K::Unknown, "development", false},
        {K::Printing, "network", false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.c.kind = c.kind;
        const auto got = score(c.query, f.c);
        ASSERT_EQ(got.has_value(), c.hit) << c.query << " " << static_cast<int>(c.kind);
        // "storage" parses as a kind token, so it earns the Kind reason instead of Group.
        if (got && c.query != "storage") {
            EXPECT_EQ(got->score, 350);
            EXPECT_EQ(got->reasons, (std::vector<MatchReason>{R::Group, R::Presence}));
        }
    }
}

TEST(ResolveRank, SchemesNeedAnEndpoint) {
    Fixture f;
    // With no endpoints a scheme token cannot match, so "ssh nas" fails where "nas" alone hits.
    f.c.endpoints = {};
    EXPECT_FALSE(score("ssh nas", f.c).has_value());
    EXPECT_TRUE(score("nas", f.c).has_value());

    const std::vector<Endpoint> rfb = {scheme_endpoint("RFB")};
    f.c.endpoints = rfb;
    f.c.kind = K::RemoteDesktop;
    // "vnc" matches the "RFB" endpoint and brings the kind as well: 700 + 250 + 100.
    expect_score("vnc", f.c, 1050, {R::Protocol, R::Kind, R::Presence});
    EXPECT_EQ(score_resolve_candidate(rank_query("rfb"), f.c, kRankedAt)->score, 1050);
    EXPECT_FALSE(score("rdp", f.c).has_value());
}

TEST(ResolveRank, PresenceAndUsageAdjust) {
    Fixture f;
    // Presence alone moves the exact-name score: 800 plus 100, 20 or -200.
    for (auto [presence, points] :
         {std::pair{Presence::Current, 900}, {Presence::Stale, 820}, {Presence::Absent, 600}}) {
        f.c.presence = presence;
        expect_score("nas", f.c, points, {R::ExactName, R::Presence});
    }
    f.c.presence = Presence::Absent;
    expect_score("files", f.c, 50, {R::Kind, R::Presence});
    // Absent presence still lets hits through with low totals: 250 - 200 = 50 and 700 - 200 = 500.
    expect_score("http", f.c, 500, {R::Protocol, R::Presence});

    f.c.presence = Presence::Current;
    struct Case {
        std::int64_t ago;  // seconds before now of the last use
        std::uint32_t count;
        std::int32_t score;
        std::vector<MatchReason> reasons;
    };
    // With 900 as the base, a last use up to an hour ago adds 80, and so does one in the future,
    // as with -5000. Up to a day ago adds 40, and up to a week adds 15. Anything older adds
    // nothing and gives no Recency reason. Counts of 1, 2, 3, 20 and 37 add 2, 4, 6, 40 and 40,
    // and a count of 0 gives no Frequency reason.
    const std::vector<Case> cases = {
        {-5000, 1, 982, {R::ExactName, R::Presence, R::Recency, R::Frequency}},
        {0, 0, 980, {R::ExactName, R::Presence, R::Recency}},
        {3600, 37, 1020, {R::ExactName, R::Presence, R::Recency, R::Frequency}},
        {3601, 20, 980, {R::ExactName, R::Presence, R::Recency, R::Frequency}},
        {86400, 3, 946, {R::ExactName, R::Presence, R::Recency, R::Frequency}},
        {86401, 0, 915, {R::ExactName, R::Presence, R::Recency}},
        {604800, 0, 915, {R::ExactName, R::Presence, R::Recency}},
        {604801, 2, 904, {R::ExactName, R::Presence, R::Frequency}},
        {604801, 0, 900, {R::ExactName, R::Presence}},
    };
    for (const auto& c : cases) {
        // ago is negated, so a negative ago places the last use after now.
        f.c.usage = ResolveUsage{c.count, kRankedAt.plus_seconds(-c.ago)};
        expect_score("nas", f.c, c.score, c.reasons);
    }
    // Half a second past the hour is past the first band.
    f.c.usage = ResolveUsage{0, Timestamp{kRankedAt.seconds - 3601, 500'000'000}};
    expect_score("nas", f.c, 940, {R::ExactName, R::Presence, R::Recency});
}

TEST(ResolveRank, ScoreClampsToThirtyTwoBits) {
    Fixture f;
    f.c.device_name = "nas";
    ResolveQuery query;
    // With the device name set, each "nas" earns 1800. So 1,200,000 tokens would total
    // 2,160,000,000, above the int32 maximum of 2,147,483,647.
    query.tokens.assign(1'200'000, WordToken{"nas"});  // 1800 points each
    const auto hit = score_resolve_candidate(query, f.c, kRankedAt);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->score, std::numeric_limits<std::int32_t>::max());
}

TEST(ResolveRank, HitsSortByScoreThenId) {
    auto hit = [](std::int32_t score, unsigned id) {
        return ResolveHit{CapabilityId(id), EntityId(1), {}, score};
    };
    // Expected order is score descending with ties by ascending capability id, so 3 precedes 9 at
    // 250 and the negative score sorts last.
    std::vector<ResolveHit> hits = {hit(250, 9), hit(-150, 1), hit(250, 3), hit(0, 2)};
    sort_resolve_hits(hits);
    EXPECT_EQ(hits, (std::vector<ResolveHit>{hit(250, 3), hit(250, 9), hit(0, 2), hit(-150, 1)}));
    // match_reason_text gives the enumerator's name as text.
    EXPECT_EQ(match_reason_text(R::ExactAlias), "ExactAlias");
    EXPECT_EQ(match_reason_text(R::Frequency), "Frequency");
}
