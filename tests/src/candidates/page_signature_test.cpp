/*
 * Tests the page signatures used to decide whether two candidate endpoints on one host serve the
 * same page: SipHash-1-3, tokenising the page body, hashing token windows into shingles, resolving
 * icon links, normalising URLs and scoring pairs in similar_pairs. cand and sig build minimal
 * candidates and signatures, and range makes consecutive shingle values so the overlap between two
 * pages is an exact count.
 */
#include "src/candidates/page_signature.hpp"

#include <gtest/gtest.h>

#include "src/candidates/siphash.hpp"

using namespace karvo;

namespace {

TEST(PageSignature, SipHashMatchesReference) {
    // Reference values of SipHash-1-3 with zero keys.
    EXPECT_EQ(siphash13("abc", 0, 0), 13851880170939887858ULL);
    // The 18-byte input is longer than two 8-byte blocks, so both full-block processing and the
    // leftover tail are covered.
    EXPECT_EQ(siphash13("0123456789abcdef_x", 0, 0), 12654556555093426346ULL);
}

// Tokens are lowercased and split at punctuation, with letters, digits, underscore and hyphen kept
// together. A 6-digit number and a 16-character hex run are dropped while 5 digits and 15 hex
// characters stay. A 24-character token ending in a digit is dropped while 24 letters stay. CJK
// characters each form a token, Ä is split from the following letters, an invalid byte is skipped,
// and empty text gives no tokens.
TEST(PageSignature, Tokens) {
    struct Case {
        const char* body;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {"Hello, WORLD_1-x!", {"hello", "world_1-x"}},
        {"2024 12345 123456", {"2024", "12345"}},
        {"deadbeefdeadbeef deadbeefdeadbee", {"deadbeefdeadbee"}},
        {"abcdefghijklmnopqrstuvw1 abcdefghijklmnopqrstuvwx", {"abcdefghijklmnopqrstuvwx"}},
        {"路由器管理", {"路", "由", "器", "管", "理"}},
        {"admin管理 x", {"admin", "管", "理", "x"}},
        {"ÄRGER ª", {"ä", "rger", "ª"}},
        {"\xff ok", {"ok"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(page_tokens(c.body), c.tokens) << c.body;
}

TEST(PageSignature, Shingles) {
    using V = std::vector<std::string>;
    // No tokens give no shingles, two tokens give two, three give one window and four give two, so
    // windows of three start once three tokens exist.
    EXPECT_TRUE(token_shingles({}).empty());
    EXPECT_EQ(token_shingles(V{"a", "b"}).size(), 2u);
    EXPECT_EQ(token_shingles(V{"a", "b", "c"}).size(), 1u);
    EXPECT_EQ(token_shingles(V{"a", "b", "c", "d"}).size(), 2u);
    // The token boundaries count: ("ab", "c") differs from ("a", "bc").
    EXPECT_NE(shingle_hash(V{"ab", "c"}), shingle_hash(V{"a", "bc"}));
}

TEST(PageSignature, IconsResolvedSortedWithoutManifest) {
    FetchResponse page;
    page.final_url = *core::parse_url("http://10.0.0.5:8080/admin/");
    page.icon_links = {{"icon", "b.png", {}, {}, {}},
                       {"manifest", "site.webmanifest", {}, {}, {}},
                       {"shortcut icon", "/a.ico", {}, {}, {}},
                       {"icon", "http://10.0.0.5:8080/admin/b.png", {}, {}, {}},
                       {"icon", "http://[bad", {}, {}, {}}};
    page.body = "one two";
    // b.png resolves against /admin/ to the same URL as the absolute entry and is kept once,
    // /a.ico resolves to the root, the manifest link and the unparseable URL are dropped, and the
    // rest are sorted; the body "one two" yields two shingles.
    const PageSignature sig = page_signature(page);
    EXPECT_EQ(sig.icons, (std::vector<std::string>{"http://10.0.0.5:8080/a.ico",
                                                   "http://10.0.0.5:8080/admin/b.png"}));
    EXPECT_EQ(sig.final_url, "http://10.0.0.5:8080/admin/");
    EXPECT_EQ(sig.shingles.size(), 2u);
}

TEST(PageSignature, NormalizeUrl) {
    // The default port (80 for http, 443 for https) and trailing slashes are removed and the
    // scheme is lowercased; text that does not parse as a URL only loses its trailing slashes.
    EXPECT_EQ(normalize_page_url("http://192.168.1.5:80/"), "http://192.168.1.5");
    EXPECT_EQ(normalize_page_url("HTTP://192.168.1.5"), "http://192.168.1.5");
    EXPECT_EQ(normalize_page_url("https://h:443/a//"), "https://h/a");
    EXPECT_EQ(normalize_page_url("not a url//"), "not a url");
}

Candidate cand(std::int64_t id, int port, std::optional<std::string> mac = std::nullopt,
               const char* address = "192.168.1.5") {
    Candidate c;
    c.id = id;
    c.host_mac = std::move(mac);
    c.address = address;
    // The port is narrowed to 16 bits, so callers pass ports from 0 to 65535.
    c.port = static_cast<std::uint16_t>(port);
    c.scheme = "http";
    c.path = "/";
    return c;
}

PageSignature sig(const char* final_url, std::vector<std::uint64_t> shingles,
                  std::optional<std::string> title = {}, std::optional<std::string> server = {},
                  std::vector<std::string> icons = {}) {
    PageSignature s;
    s.final_url = final_url;
    s.shingles = {shingles.begin(), shingles.end()};
    s.title = std::move(title);
    s.server = std::move(server);
    s.icons = std::move(icons);
    return s;
}

// Half-open: range(0, 10) gives 0 through 9, ten values.
std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
    std::vector<std::uint64_t> out;
    for (auto i = from; i < to; ++i) out.push_back(i);
    return out;
}

// Score is the count of shared shingles out of the larger set, so 49 shared of 100 scores 49 and
// 80 scores 80. Equal normalised URLs score 100 whatever the content, two empty sets score 100,
// and one empty set scores 0. With matching title and server the pair is the same from 50, while
// content alone counts as the same at 80. Title matching is case-sensitive, an empty server is no
// reason, and a shared icon adds a reason without making the pair the same.
TEST(SimilarPairs, Verdicts) {
    struct Case {
        const char* name;
        PageSignature a, b;
        int score;
        bool same;
        std::vector<std::string> reasons;
    };
    const Case cases[] = {
        {"redirect",
         sig("http://192.168.1.5:80/", range(0, 10)),
         sig("http://192.168.1.5/", range(50, 60)),
         100,
         true,
         {"redirect"}},
        {"both empty", sig("http://x/1", {}), sig("http://x/2", {}), 100, true, {"content"}},
        {"one empty", sig("http://x/1", {}), sig("http://x/2", {1}), 0, false, {}},
        {"title server 49",
         sig("http://x/1", range(0, 49), "R", "s"),
         sig("http://x/2", range(0, 100), "R", "s"),
         49,
         false,
         {"title", "server"}},
        {"title server 50",
         sig("http://x/1", range(0, 50), "R", "s"),
         sig("http://x/2", range(0, 100), "R", "s"),
         50,
         true,
         {"title", "server"}},
        {"case differs",
         sig("http://x/1", {1}, "Router", ""),
         sig("http://x/2", {2}, "router", ""),
         0,
         false,
         {}},
        {"icon alone",
         sig("http://x/1", {1}, {}, {}, {"i"}),
         sig("http://x/2", {2}, {}, {}, {"i"}),
         0,
         false,
         {"icon"}},
        {"content 80",
         sig("http://x/1", range(0, 80)),
         sig("http://x/2", range(0, 100)),
         80,
         true,
         {"content"}},
    };
    for (const Case& c : cases) {
        // Both candidates share the default address and have no MAC, so they count as one host and
        // give exactly one pair.
        const auto pairs = similar_pairs({cand(1, 80), cand(2, 8080)}, {{1, c.a}, {2, c.b}});
        ASSERT_EQ(pairs.size(), 1u) << c.name;
        EXPECT_EQ(pairs[0].score, c.score) << c.name;
        EXPECT_EQ(pairs[0].same, c.same) << c.name;
        EXPECT_EQ(pairs[0].reasons, c.reasons) << c.name;
    }
}

// Pairs form only between candidates with the same MAC, even at different addresses, or with no
// MAC at the same address; a MAC on one side and none on the other, different addresses without
// MACs, or a missing signature (id 5) give no pair.
TEST(SimilarPairs, OnlySameHostWithSignatures) {
    const std::map<std::int64_t, PageSignature> sigs{{1, sig("http://a", {})},
                                                     {2, sig("http://b", {})},
                                                     {3, sig("http://c", {})},
                                                     {4, sig("http://d", {})}};
    // A MAC and no MAC on one address; two addresses; 5 has no signature.
    EXPECT_TRUE(similar_pairs({cand(1, 80, "aa"), cand(2, 81)}, sigs).empty());
    EXPECT_TRUE(similar_pairs({cand(1, 80), cand(2, 81, {}, "192.168.1.6")}, sigs).empty());
    EXPECT_TRUE(similar_pairs({cand(1, 80), cand(5, 81)}, sigs).empty());
    const auto pairs = similar_pairs({cand(3, 80, "aa"), cand(4, 81, "aa", "10.0.0.1")}, sigs);
    ASSERT_EQ(pairs.size(), 1u);
    // The pair lists the ids in the order the candidates were passed.
    EXPECT_EQ(pairs[0].a, 3);
    EXPECT_EQ(pairs[0].b, 4);
}

}  // namespace
