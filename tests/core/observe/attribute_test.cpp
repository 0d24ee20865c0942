/*
 * Checks the Attribute variant. Copying or assigning a DnsSd attribute must give the copy its own
 * storage, equality compares by value, and the accessor helpers (attribute_if, attribute_get,
 * holds_attribute, attribute_name, visit_attribute) reach the stored kind.
 */
#include "core/observe/attribute.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

using namespace karvo::core;

// The payloads of a large world are mostly addresses and names; they must not each take the room
// of the largest kind.
static_assert(sizeof(Attribute) <= 80);

namespace {

// A DnsSd with one TXT entry; the tests edit its txt map and its port to tell copies apart from
// the original.
attr::DnsSd nas() {
    return {"NAS", "_http._tcp", "nas.local", 5000, {{"path", "/"}}};
}

// Visitor for visit_attribute. Three kinds get their own overload and every other kind falls to
// the generic one, which is how UserPin yields "other".
struct Describe {
    std::string operator()(const attr::DnsSd& a) const { return "dnssd " + a.instance; }
    std::string operator()(const attr::Entry& a) const { return "entry " + a.name; }
    std::string operator()(const attr::Mac& a) const { return "mac " + a.addr; }
    std::string operator()(const auto&) const { return "other"; }
};

}  // namespace

TEST(Attribute, BoxedCopiesAreDeepAndCompareByValue) {
    const Attribute original = nas();
    Attribute copy = original;
    EXPECT_EQ(copy, original);
    // Equal values at different addresses show that the copy owns its storage rather than sharing
    // the original's.
    EXPECT_NE(attribute_if<attr::DnsSd>(copy), attribute_if<attr::DnsSd>(original));

    attribute_if<attr::DnsSd>(copy)->txt["path"] = "/admin";
    EXPECT_NE(copy, original);
    EXPECT_EQ(attribute_get<attr::DnsSd>(original).txt.at("path"), "/");

    // Assigning over a box already holding another value copies too.
    Attribute other = attr::DnsSd{"Printer", "_ipp._tcp", "p.local", 631, {}};
    other = original;
    EXPECT_EQ(other, original);
    attribute_get<attr::DnsSd>(other).port = 1;
    EXPECT_EQ(attribute_get<attr::DnsSd>(original).port, 5000);

    // The moved-to attribute still carries the /admin edit that was made on copy.
    Attribute moved = std::move(copy);
    EXPECT_EQ(attribute_get<attr::DnsSd>(moved).txt.at("path"), "/admin");
}

TEST(Attribute, AccessorsSeeThroughBoxes) {
    const std::vector<Attribute> payload = {
        attr::Mac{"02:00:00:00:00:01"},
        nas(),
        attr::Entry{"p1", "NAS", "web", "http", "nas", 8080, "/x"},
        attr::UserPin{},
    };
    // index() follows the declared kind order (Mac 0, DnsSd 3, Entry 11), the same order the
    // payload reader lists in its unknown-variant message.
    EXPECT_EQ(payload[0].index(), 0u);
    EXPECT_EQ(payload[1].index(), 3u);
    EXPECT_EQ(payload[2].index(), 11u);
    EXPECT_EQ(attribute_name(payload[2]), "Entry");

    ASSERT_NE(attribute_if<attr::Mac>(payload[0]), nullptr);
    EXPECT_EQ(attribute_if<attr::Mac>(payload[0])->addr, "02:00:00:00:00:01");
    EXPECT_EQ(attribute_if<attr::DnsSd>(payload[0]), nullptr);
    EXPECT_EQ(attribute_if<attr::Mac>(payload[1]), nullptr);
    EXPECT_EQ(attribute_if<attr::Entry>(payload[1]), nullptr);
    ASSERT_NE(attribute_if<attr::Entry>(payload[2]), nullptr);
    EXPECT_EQ(attribute_if<attr::Entry>(payload[2])->port, 8080);
    EXPECT_TRUE(holds_attribute<attr::DnsSd>(payload[1]));
    EXPECT_FALSE(holds_attribute<attr::DnsSd>(payload[3]));
    // attribute_get throws on the wrong kind, whereas attribute_if returns null.
    EXPECT_THROW((void)attribute_get<attr::UpnpDevice>(payload[1]), std::bad_variant_access);

    std::vector<std::string> seen;
    for (const auto& a : payload) seen.push_back(visit_attribute(Describe{}, a));
    EXPECT_EQ(seen, (std::vector<std::string>{"mac 02:00:00:00:00:01", "dnssd NAS", "entry NAS",
                                              "other"}));
}
