/*
 * Tests for ws_parse_xml, a size- and structure-limited XML parser. One table pins the exact error
 * message for each refusal. A second test accepts every limit exactly at its boundary and checks
 * the resulting element tree: names, attributes, decoded text and namespace lists. A fuzz loop of
 * random fragments requires only that parsing never crashes.
 */
#include "src/discovery/ws_xml.hpp"

#include <gtest/gtest.h>

#include <random>

namespace karvo {
namespace {

// An empty result means the parse succeeded, so each case compares one string.
std::string error_of(std::string_view text) {
    const auto parsed = ws_parse_xml(text);
    return parsed ? "" : parsed.error();
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

std::string attributes(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += " a" + std::to_string(i) + "='v'";
    return out;
}

TEST(WsParseXml, EveryRefusal) {
    // The limits that follow: 16384 bytes per document, 512 elements, depth 32, names of 128
    // bytes, 1024 bytes of text per element, 16 attributes and 1024-byte attribute values. Text
    // and CDATA count together, so 600 plus 425 bytes exceeds the limit. A byte-order mark before
    // the root counts as text outside the root.
    const std::pair<std::string, std::string> cases[] = {
        {"<a>" + std::string(16384, ' ') + "</a>", "oversized"},
        {"<a>\xff</a>", "not utf-8"},
        {"", "empty document"},
        {"<!-- only --> ", "empty document"},
        {"<a/><b/>", "content after the root"},
        {"<r>" + repeat("<e/>", 512) + "</r>", "too many elements"},
        {repeat("<e>", 33) + repeat("</e>", 33), "too deep"},
        {repeat("<e>", 32) + "<e/>" + repeat("</e>", 32), "too deep"},
        {"<a!/>", "bad element name"},
        {"< />", "bad element name"},
        {"<" + std::string(129, 'n') + "/>", "bad element name"},
        {"<a", "unterminated tag"},
        {"</a>", "unbalanced end tag"},
        {"<a/></a>", "unbalanced end tag"},
        {"<a></b>", "mismatched end tag"},
        {"<p:a xmlns:p='u'></a>", "mismatched end tag"},
        {"<p:a xmlns:p='u'></q:a>", "mismatched end tag"},
        {"<a>", "unclosed element"},
        {"<!DOCTYPE a><a/>", "doctype or entity declarations are not allowed"},
        {"<a><!ENTITY x 'y'></a>", "doctype or entity declarations are not allowed"},
        {"<!", "doctype or entity declarations are not allowed"},
        {"<?xml", "unterminated declaration"},
        {"<?>", "unterminated declaration"},
        {"<a><!-- x</a>", "unterminated comment"},
        {"<!-->", "unterminated comment"},
        {"<a><![CDATA[x</a>", "unterminated cdata"},
        {"<![CDATA[x]]><a/>", "cdata outside the root"},
        {"x<a/>", "text outside the root"},
        {"<a/>x", "text outside the root"},
        {"\xef\xbb\xbf<a/>", "text outside the root"},
        {"<a>" + std::string(1025, 't') + "</a>", "text too long"},
        {"<a>" + std::string(600, 't') + "<b/><![CDATA[" + std::string(425, 't') + "]]></a>",
         "text too long"},
        {"<a" + attributes(17) + "/>", "too many attributes"},
        {"<a b/>", "attribute without value"},
        {"<a b=/>", "attribute without value"},
        {"<a =''/>", "bad attribute name"},
        {"<a " + std::string(129, 'n') + "=''/>", "bad attribute name"},
        {"<a b=c/>", "unquoted attribute"},
        {"<a b='c/>", "unterminated attribute"},
        {"<a b='" + std::string(1025, 'v') + "'/>", "attribute too long"},
        {"<a>&amp</a>", "bad entity"},
        {"<a>&nbsp;</a>", "unknown entity"},
        {"<a>&#xD800;</a>", "unknown entity"},
        {"<a>&#x110000;</a>", "unknown entity"},
        {"<a>&#-1;</a>", "unknown entity"},
        {"<a>&#x+;</a>", "unknown entity"},
        {"<a>&#99999999999;</a>", "unknown entity"},
        {"<a>&; x</a>", "unknown entity"},
        {"<a>& x ;</a>", "unknown entity"},
    };
    for (const auto& [text, error] : cases) {
        EXPECT_EQ(error_of(text), error) << text.substr(0, 80);
    }
}

TEST(WsParseXml, AcceptsTheLimitsAndReadsTheTree) {
    // 14 is the length of "<r><!--" (7) plus "--></r>" (7), so the document is exactly 16384
    // bytes.
    const std::string exact = "<r><!--" + std::string(16384 - 14, 'x') + "--></r>";
    ASSERT_EQ(exact.size(), 16384u);
    EXPECT_EQ(error_of(exact), "");
    // The boundary cases: depth 32, and 512 elements (the root plus 511 children).
    EXPECT_EQ(error_of(repeat("<e>", 32) + repeat("</e>", 32)), "");
    EXPECT_EQ(error_of("<r>" + repeat("<e/>", 511) + "</r>"), "");
    EXPECT_EQ(error_of("<a" + attributes(16) + "/>"), "");
    EXPECT_EQ(error_of("<a b='" + std::string(1024, 'v') + "'/>"), "");
    EXPECT_EQ(error_of("<a>" + std::string(1024, 't') + "</a>"), "");
    // A reference to code point zero is accepted, and so is a non-ASCII letter in an element name.
    EXPECT_EQ(error_of("<a>&#0;</a>"), "");
    EXPECT_EQ(error_of("<?xml version='1.0'?><!-- c --> \n<a/> \n"), "");
    EXPECT_EQ(error_of("<ä1/>"), "");

    // The sample exercises several things at once: attributes with no space between them, every
    // numeric-reference form, CDATA, a comment that starts "<!--->", and spaces inside end tags.
    const auto root = ws_parse_xml(
        "<s:Envelope xmlns:s='urn:s' xmlns:d=\"urn:d\"><s:Body "
        "a='1'b='2'>x&lt;&#65;&#x42;&#X43;&#+68;"
        "<![CDATA[&lt;]]><d:Types xmlns='urn:default'>d:T</d:Types><!--->--></s:Body ></ "
        "s:Envelope >");
    ASSERT_TRUE(root) << root.error();
    EXPECT_EQ(root->name, "Envelope");
    // The xmlns declarations count as ordinary attributes.
    EXPECT_EQ(root->attributes.size(), 2u);
    ASSERT_EQ(root->children.size(), 1u);
    const auto& body = root->children[0];
    EXPECT_EQ(body.name, "Body");
    EXPECT_EQ(body.attributes,
              (std::vector<std::pair<std::string, std::string>>{{"a", "1"}, {"b", "2"}}));
    // The references decode "x<ABCD" ("&#+68;" gives D), and the CDATA content "&lt;" is appended
    // raw. The comment adds nothing.
    EXPECT_EQ(body.text, "x<ABCD&lt;");
    ASSERT_EQ(body.children.size(), 1u);
    // Types lists the root's s and d declarations followed by its own default namespace, while the
    // root's own list stays empty.
    EXPECT_EQ(body.children[0].namespaces,
              (std::vector<std::pair<std::string, std::string>>{
                  {"s", "urn:s"}, {"d", "urn:d"}, {"", "urn:default"}}));
    EXPECT_TRUE(root->namespaces.empty());
}

TEST(WsParseXml, SurvivesRandomInput) {
    // Seed 3 makes the 20000 rounds repeatable.
    std::mt19937 random(3);
    const std::string pieces[] = {"<",   ">", "/",    "<a>",      "</a>", "<b x='1'/>", "&amp;",
                                  "&#",  ";", "<!--", "-->",      "<?",   "?>",         "<![CDATA[",
                                  "]]>", " ", "t",    "\xc3\xa4", "\xff", "'",          "="};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int n = static_cast<int>(random() % 40);
        for (int i = 0; i < n; ++i) text += pieces[random() % std::size(pieces)];
        (void)ws_parse_xml(text);
    }
}

}  // namespace
}  // namespace karvo
