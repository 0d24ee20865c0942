/*
 * Tests parse_resolve_query, which trims and fully lower-cases the raw text and splits it into
 * word, scheme, kind and group tokens, using built-in words plus an optional ResolveVocabulary. W,
 * Sch, Kd and Gr build each QueryToken alternative so the case tables stay short. The other tests
 * check that the vocabulary setters normalise words, drop blank ones and replace only their own
 * list. They also drive score_query_word directly to pin how a running best match is chosen.
 */
#include "core/resolve/resolve_query.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace karvo::core;

namespace {

using K = CapabilityKind;
using G = QueryGroup;

// Short builders for each QueryToken alternative; the string ones take their text by value and
// move it into the token.
WordToken W(std::string t) {
    return WordToken{std::move(t)};
}
SchemeToken Sch(std::string t) {
    return SchemeToken{std::move(t)};
}
KindToken Kd(K k) {
    return KindToken{k};
}
GroupToken Gr(G g) {
    return GroupToken{g};
}

// The words a Chinese locale brings, some of them clashing with the built-in ones.
ResolveVocabulary chinese_locale() {
    // "SSH", "VNC" and "Storage" repeat built-in words. The cases below expect "ssh" and "vnc" to
    // stay schemes, and "storage" to stay a kind, with or without this vocabulary. The two entries
    // sharing a prefix let the longest-match rule be checked.
    ResolveVocabulary v;
    v.set_kind_query_words({{"文件", K::FileAccess},
                            {"文件共享", K::FileAccess},
                            {"远程桌面", K::RemoteDesktop},
                            {"SSH", K::RemoteShell},
                            {"VNC", K::RemoteDesktop},
                            {"Storage", K::FileAccess}});
    // This lower-case "storage" group entry sets up the equal-length clash with the "Storage" kind
    // entry above.
    v.set_group_query_words({{"storage", G::Storage}, {"家庭", G::Home}, {"开发", G::Development}});
    return v;
}

}  // namespace

TEST(ResolveQuery, SplitsTextIntoTokens) {
    struct Case {
        std::string raw;
        bool locale;
        std::string text;
        std::vector<QueryToken> tokens;
    };
    // "  NAS   Files " trims to "nas   files", keeping the inner run, while the tokens skip all
    // whitespace. "remote  desktop" misses the two-word entry, so "remote" stays a plain word
    // while "desktop" alone still reads as the remote-desktop kind. In "ssh:22" the text after the
    // match stays in a following word token, ":22". Whitespace-only input, U+2028 and U+3000
    // included, gives empty text and no tokens.
    const std::vector<Case> cases = {
        // Kind beats group at equal length; scheme words stay schemes.
        {"storage", false, "storage", {Kd(K::FileAccess)}},
        {"storage", true, "storage", {Kd(K::FileAccess)}},
        {"ssh", true, "ssh", {Sch("ssh")}},
        {"VNC", true, "vnc", {Sch("vnc")}},
        {"https", false, "https", {Sch("https")}},
        {"http", false, "http", {Sch("http")}},
        {"webdavs", false, "webdavs", {Sch("webdavs")}},
        // A match must end at a boundary.
        {"sshd", false, "sshd", {W("sshd")}},
        {"app2", false, "app2", {W("app2")}},
        {"administration", false, "administration", {Kd(K::Administration)}},
        {"ssh:22", false, "ssh:22", {Sch("ssh"), W(":22")}},
        {"web-ui", false, "web-ui", {Kd(K::Application), W("-ui")}},
        {"http://nas", false, "http://nas", {Sch("http"), W("://nas")}},
        {"files\u00A0nas", false, "files\u00A0nas", {Kd(K::FileAccess), W("nas")}},
        // Multi-word vocabulary entries need their single space.
        {"file share", false, "file share", {Kd(K::FileAccess)}},
        {"remote desktop", false, "remote desktop", {Kd(K::RemoteDesktop)}},
        {"remote  desktop", false, "remote  desktop", {W("remote"), Kd(K::RemoteDesktop)}},
        {"  NAS   Files ", false, "nas   files", {W("nas"), Kd(K::FileAccess)}},
        {"ssh router", false, "ssh router", {Sch("ssh"), Kd(K::Administration)}},
        {"Home", false, "home", {Gr(G::Home)}},
        {"network development", false, "network development", {Gr(G::Network), Gr(G::Development)}},
        // Locale words: the longest wins, and non-ASCII neighbours are no boundary.
        {"文件共享", true, "文件共享", {Kd(K::FileAccess)}},
        {"文件服务器", true, "文件服务器", {W("文件服务器")}},
        {"文件 nas", true, "文件 nas", {Kd(K::FileAccess), W("nas")}},
        {"文件共享", false, "文件共享", {W("文件共享")}},
        {"远程桌面", true, "远程桌面", {Kd(K::RemoteDesktop)}},
        {"家庭\u3000开发", true, "家庭\u3000开发", {Gr(G::Home), Gr(G::Development)}},
        // Full Unicode lower-casing before matching.
        {"NAS Büro ΟΔΟΣ", false, "nas büro οδος", {W("nas"), W("büro"), W("οδος")}},
        {"FILE", false, "file", {Kd(K::FileAccess)}},
        {" \t\r\n\u2028\u3000 ", false, "", {}},
        {"", false, "", {}},
    };
    const ResolveVocabulary none;
    const ResolveVocabulary zh = chinese_locale();
    for (const auto& c : cases) {
        // Locale cases use the vocabulary above; the rest use an empty one, so only built-in words
        // match.
        const ResolveQuery q = parse_resolve_query(c.raw, c.locale ? zh : none);
        // Streaming the raw input names the failing case in the report.
        EXPECT_EQ(q.text, c.text) << c.raw;
        EXPECT_EQ(q.tokens, c.tokens) << c.raw;
    }
}

TEST(ResolveQuery, VocabularySettersNormaliseAndReplace) {
    ResolveVocabulary v;
    // Each of these words is blank once trimmed, U+3000 included, so none is kept.
    v.set_kind_query_words({{" \u3000 ", K::FileAccess}, {"", K::Camera}, {"\t", K::Printing}});
    EXPECT_TRUE(v.kind_words().empty());
    // An empty locale list does not remove built-in words: "files" still reads as the file-access
    // kind.
    EXPECT_EQ(parse_resolve_query("files", v).tokens, std::vector<QueryToken>{Kd(K::FileAccess)});

    // Stored forms are trimmed and lower-cased, Cyrillic included, as the expected list below
    // shows.
    v.set_kind_query_words({{" Kamera\n", K::Camera}, {"ДРУК", K::Printing}});
    v.set_group_query_words({{"Zuhause", G::Home}});
    const KindQueryWords kinds = {{"kamera", K::Camera}, {"друк", K::Printing}};
    EXPECT_EQ(v.kind_words(), kinds);
    // Replacing one list leaves the other.
    v.set_kind_query_words({{"drucker", K::Printing}});
    const GroupQueryWords groups = {{"zuhause", G::Home}};
    EXPECT_EQ(v.group_words(), groups);
    // "kamera" is now a plain word because the last kind list holds only "drucker", while
    // "zuhause" still reads as a group.
    EXPECT_EQ(parse_resolve_query("Drucker zuhause kamera", v).tokens,
              (std::vector<QueryToken>{Kd(K::Printing), Gr(G::Home), W("kamera")}));
}

TEST(ResolveQuery, EarlierWordKeepsTiesLaterLongerWins) {
    // best starts empty, and each call may replace it with the given token.
    std::optional<QueryWordMatch> best;
    score_query_word("share it", "share", Kd(K::FileAccess), kKindPriority, best);
    // Same word, same priority: the earlier kind keeps the tie, and the group call after it does
    // not displace it either.
    score_query_word("share it", "share", Kd(K::Camera), kKindPriority, best);
    score_query_word("share it", "share", Gr(G::Storage), kGroupPriority, best);
    ASSERT_TRUE(best);
    EXPECT_EQ(best->token, QueryToken(Kd(K::FileAccess)));
    // At equal length the scheme priority outranks the kind, so the scheme replaces it.
    score_query_word("share it", "share", Sch("share"), kSchemePriority, best);
    EXPECT_EQ(best->token, QueryToken(Sch("share")));
    // "share it" is 8 bytes against 5, so the longer group match wins even though group priority
    // lost to both others at equal length.
    score_query_word("share it", "share it", Gr(G::Home), kGroupPriority, best);
    EXPECT_EQ(best->token, QueryToken(Gr(G::Home)));
    EXPECT_EQ(best->length, 8u);
    // An empty word leaves the best match as it was.
    score_query_word("share it", "", Sch("x"), kSchemePriority, best);
    EXPECT_EQ(best->length, 8u);
}
