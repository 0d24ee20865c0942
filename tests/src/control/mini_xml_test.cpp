/*
 * Tests the small XML scanner: finding elements by name, pulling their inner text, escaping and
 * unescaping, and leaving entities declared in a DOCTYPE unexpanded.
 */
#include "src/control/mini_xml.hpp"

#include <gtest/gtest.h>

using namespace karvo;

namespace {

TEST(MiniXml, ScannerEdges) {
    const std::string doc =
        "<?xml?><!-- <udn>no</udn> --><root><s:UDN a=\"1\">uuid:A</s:UDN><udn/>"
        "<item><item>inner</item>tail</item><x:Name\n>v</x:Name></root>";
    // Names match case-insensitively and ignore any prefix, so "udn" finds both s:UDN and the
    // empty <udn/>. Attributes come back as raw text.
    const auto udns = mini_xml_parse(doc, "udn");
    // The comment's tag runs to the first ">", so the "<udn" inside it is swallowed.
    ASSERT_EQ(udns.size(), 2u);
    EXPECT_EQ(udns[0].attributes, "a=\"1\"");
    EXPECT_EQ(udns[0].inner, "uuid:A");
    EXPECT_EQ(udns[1].inner, "");
    const auto items = mini_xml_parse(doc, "item");
    ASSERT_EQ(items.size(), 1u);
    // The first end tag closes an element, so a nested element of the same name leaves its start
    // tag inside the outer element's inner text.
    EXPECT_EQ(items[0].inner, "<item>inner");
    // A newline before ">" still ends the tag name, and the text is trimmed.
    EXPECT_EQ(xml_element_text(doc, "name"), "v");
    EXPECT_EQ(xml_element_text(doc, "missing"), std::nullopt);
    // A start tag without its end tag ends the scan.
    EXPECT_TRUE(mini_xml_parse("<a>open<b>x</b>", "a").empty());
    EXPECT_EQ(mini_xml_parse("<a>open<b>x</b>", "b").size(), 1u);
}

TEST(MiniXml, EscapeAndUnescape) {
    // Unescaping is a single pass: "&amp;lt;" becomes "&lt;", not "<". The numeric reference and a
    // reference without ";" stay as written.
    const std::pair<std::string, std::string> unescaped[] = {
        {"&amp;lt;", "&lt;"},
        {"&#38; &lt;&gt;&quot;&apos;&amp;", "&#38; <>\"'&"},
        {"&lt", "&lt"},
    };
    for (const auto& [in, out] : unescaped) EXPECT_EQ(xml_unescape(in), out) << in;
    // xml_escape leaves apostrophes as they are.
    EXPECT_EQ(xml_escape("a&b<c>\"d'"), "a&amp;b&lt;c&gt;&quot;d'");
    // xml_element_text trims the whitespace and unescapes exactly once.
    EXPECT_EQ(xml_element_text("<u> &amp;lt;x \n</u>", "u"), "&lt;x");
}

TEST(MiniXml, NoEntityExpansion) {
    const std::string doc = "<!DOCTYPE r [<!ENTITY e \"boom\">]><r><name>&e;</name></r>";
    // The declared entity is not expanded; its reference comes back verbatim.
    EXPECT_EQ(xml_element_text(doc, "name"), "&e;");
}

}  // namespace
