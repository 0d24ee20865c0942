/*
 * Tests the HTML scanners and text helpers: extract_title, decode_html_entities, clean_text,
 * split_whitespace_vec, extract_icon_links, and iteration over icon_link_urls. Table cases pin the
 * exact output for edge inputs such as case, quoting, entities, control bytes, invalid UTF-8 and
 * length limits. The last test feeds every prefix of a sample page and 2,000 seeded random strings
 * to both scanners, requiring only that they return and that no more than 16 links come back.
 */
#include "src/fetch/html_scan.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "src/fetch/html_text.hpp"

namespace karvo {
namespace {

// title is nullopt when no title is found; an empty string is a separate result.
struct TitleCase {
    const char* name;
    std::string body;
    std::optional<std::string> title;
};

TEST(ExtractTitle, Cases) {
    // Empty or white-space-only titles give nullopt, yet a title of only control bytes gives "",
    // so the emptiness test comes before controls are removed.
    const TitleCase cases[] = {
        {"no title element", "<html><head></head></html>", std::nullopt},
        {"empty title", "<title></title>", std::nullopt},
        {"white space only", "<title> \n\t </title>", std::nullopt},
        {"upper case with attribute, entity and line break",
         "<TITLE lang=\"en\">  Router &amp;\nAdmin  </TITLE>", "Router & Admin"},
        {"no closing tag", "<title>abc", std::nullopt},
        {"no closing bracket", "<title", std::nullopt},
        {"nbsp collapses", "<title>a&nbsp;&nbsp; b</title>", "a b"},
        {"double decoding does not happen", "<title>&amp;lt;</title>", "&lt;"},
        {"numeric reference stays", "<title>&#60;</title>", "&#60;"},
        {"controls removed",
         "<title>a\x01"
         "b\x7f"
         "c</title>",
         "abc"},
        {"controls alone give an empty title", "<title>\x01\x02</title>", ""},
        {"NEL is white space, not a removed control", "<title>a\xC2\x85z</title>", "a z"},
        {"C1 control removed", "<title>a\xC2\x80z</title>", "az"},
        {"invalid UTF-8 replaced", "<title>a\xFFz</title>", "a\xEF\xBF\xBDz"},
        {"anywhere in the document", "<body></body><title>late</title>", "late"},
    };
    for (const TitleCase& c : cases) EXPECT_EQ(extract_title(c.body), c.title) << c.name;
}

// The cut counts characters, not bytes: 250 three-byte characters cut to 200 give 600 bytes.
TEST(ExtractTitle, CutsAt200Characters) {
    const std::string letters(300, 'x');
    EXPECT_EQ(extract_title("<title>" + letters + "</title>"), std::string(200, 'x'));
    // Multi-byte characters count as one each.
    std::string wide;
    for (int i = 0; i < 250; ++i) wide += "\xE4\xB8\xAD";
    const auto title = extract_title("<title>" + wide + "</title>");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->size(), 600u);
}

TEST(HtmlText, EntitiesAndCleaning) {
    // Only amp, lt, gt, quot, #39 and nbsp are decoded, nbsp to a plain space; &copy; and a lone &
    // stay as written.
    EXPECT_EQ(decode_html_entities("&amp;&lt;&gt;&quot;&#39;&nbsp;&copy;&"), "&<>\"' &copy;&");
    EXPECT_EQ(decode_html_entities("&amp;amp;"), "&amp;");
    // With a limit of 2 the result is "ab", so the tab is dropped rather than counted toward the
    // limit.
    EXPECT_EQ(clean_text("a\tb\nc", 2), "ab");
    // C2 9F is U+009F, a C1 control, and is removed.
    EXPECT_EQ(clean_text("\xC2\x9F"
                         "x",
                         5),
              "x");
    // U+3000 and U+00A0 split words as well; leading and trailing spaces yield no empty items.
    EXPECT_EQ(split_whitespace_vec(" a\xE3\x80\x80"
                                   "b\u00a0 c "),
              (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(split_whitespace_vec("  ").empty());
}

// Builds an IconLink in field order rel, href, sizes, type, media, with the last three absent by
// default.
IconLink link(std::string rel, std::string href, std::optional<std::string> sizes = std::nullopt,
              std::optional<std::string> type = std::nullopt,
              std::optional<std::string> media = std::nullopt) {
    return IconLink{std::move(rel), std::move(href), std::move(sizes), std::move(type),
                    std::move(media)};
}

struct LinkCase {
    const char* name;
    std::string body;
    std::vector<IconLink> links;
};

TEST(ExtractIconLinks, Cases) {
    // 2,049 bytes is one over the 2,048-byte href limit; 2,048 is kept.
    const std::string long_href(2049, 'a');
    const std::string max_href(2048, 'a');
    // The scan stops at "</head" even without ">". rel is lower-cased with its white space
    // collapsed; type and media are lower-cased while sizes is not. Only a lower-case "data:" href
    // is dropped, the first rel attribute decides, a ">" inside quotes still ends the element, and
    // an element without ">" is ignored.
    const LinkCase cases[] = {
        {"after the head end", "<head></head><link rel=icon href=/a.png>", {}},
        {"no head end: found near the end",
         "<p>x</p><link rel=icon href=/a.png>",
         {link("icon", "/a.png")}},
        {"scan ends at </head without >", "<head></headx><link rel=icon href=/a.png>", {}},
        {"upper case, spaced rel, trimmed href",
         "<LINK REL=\"Shortcut  Icon\" HREF=\" /favicon.ico \">",
         {link("shortcut icon", "/favicon.ico")}},
        {"tab inside rel",
         "<link rel=\"shortcut\ticon\" href=/f.ico>",
         {link("shortcut icon", "/f.ico")}},
        {"quoting styles",
         "<link rel=apple-touch-icon sizes=180x180 href='/t.png' type=IMAGE/PNG "
         "media=\"(Prefers-Color-Scheme: DARK)\">",
         {link("apple-touch-icon", "/t.png", "180x180", "image/png",
               "(prefers-color-scheme: dark)")}},
        {"missing href", "<link rel=icon>", {}},
        {"empty href", "<link rel=icon href=\"\">", {}},
        {"href too long", "<link rel=icon href=\"" + long_href + "\">", {}},
        {"href at the limit",
         "<link rel=icon href=\"" + max_href + "\">",
         {link("icon", max_href)}},
        {"data href", "<link rel=icon href=\"data:image/png;base64,AA\">", {}},
        {"DATA href is kept", "<link rel=icon href=\"DATA:x\">", {link("icon", "DATA:x")}},
        {"quoted > ends the element", "<link rel=icon href=\"/a>b.png\">", {link("icon", "/a")}},
        {"first rel wins", "<link rel=icon rel=stylesheet href=/a.png>", {link("icon", "/a.png")}},
        {"first rel wins against", "<link rel=stylesheet rel=icon href=/a.png>", {}},
        {"unknown rels", "<link rel=\"alternate icon\" href=/a><link rel=mask-icon href=/b>", {}},
        {"manifest and entity decoding",
         "<link rel=manifest href=\"/m.json?a=1&amp;b=2\">",
         {link("manifest", "/m.json?a=1&b=2")}},
        {"empty attribute gives an empty text",
         "<link rel=icon href=/a sizes>",
         {link("icon", "/a", "")}},
        {"<linkx reads x as an attribute", "<linkx rel=icon href=/x>", {link("icon", "/x")}},
        {"self-closing slash", "<link rel=icon href=\"/s.png\"/>", {link("icon", "/s.png")}},
        {"stray equals sign", "<link =oops rel=icon href=/e.png>", {link("icon", "/e.png")}},
        {"unclosed quote runs to the end",
         "<link rel=icon href='/u.png>",
         {link("icon", "/u.png")}},
        {"no closing bracket", "<link rel=icon href=/a.png", {}},
    };
    for (const LinkCase& c : cases) EXPECT_EQ(extract_icon_links(c.body), c.links) << c.name;
}

// Twenty links are present; the first sixteen in document order are kept.
TEST(ExtractIconLinks, KeepsTheFirstSixteen) {
    std::string body = "<head>";
    for (int i = 0; i < 20; ++i) body += "<link rel=icon href=/" + std::to_string(i) + ".png>";
    body += "</head>";
    const auto links = extract_icon_links(body);
    ASSERT_EQ(links.size(), 16u);
    EXPECT_EQ(links.front().href, "/0.png");
    EXPECT_EQ(links.back().href, "/15.png");
}

// Manifest links and an href that will not parse are skipped; relative hrefs are joined to the
// base's directory; next() yields nullopt once the links run out.
TEST(IconLinkUrls, JoinsNonManifestLinks) {
    const std::vector<IconLink> links{link("icon", "/a.png"), link("manifest", "/m.json"),
                                      link("icon", "b.png"), link("icon", "http://[bad")};
    const core::Url base = core::parse_url("http://10.0.0.2/dir/page").value();
    IconLinkUrls urls = icon_link_urls(links, base);
    EXPECT_EQ(urls.next(), "http://10.0.0.2/a.png");
    EXPECT_EQ(urls.next(), "http://10.0.0.2/dir/b.png");
    EXPECT_EQ(urls.next(), std::nullopt);
}

// Every prefix of the sample cuts the markup at each possible point, including inside tags, quotes
// and entities.
TEST(HtmlScan, RandomAndTruncatedInputStayInBounds) {
    const std::string sample =
        "<html><HEAD><title>T &amp; x</title><link rel='icon' href=\"/a.png\" sizes=16x16>"
        "<link rel=manifest href=/m.json media=\"x\"></head><body></body></html>";
    for (std::size_t cut = 0; cut <= sample.size(); ++cut) {
        (void)extract_title(sample.substr(0, cut));
        (void)extract_icon_links(sample.substr(0, cut));
    }
    // A fixed seed keeps the random inputs the same on every run.
    std::mt19937 rng(27);
    const std::string alphabet = "<>=/'\" \tlinkrelhreftitle&amp;\xC3\xA9\xFF\x01";
    for (int round = 0; round < 2000; ++round) {
        std::string body;
        const int length = static_cast<int>(rng() % 200);
        for (int i = 0; i < length; ++i) {
            body +=
                rng() % 4 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % alphabet.size()];
        }
        (void)extract_title(body);
        const auto links = extract_icon_links(body);
        EXPECT_LE(links.size(), 16u);
    }
}

}  // namespace
}  // namespace karvo
