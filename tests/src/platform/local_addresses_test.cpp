/*
 * Checks how local addresses are read from proc files: parse_fib_trie for the IPv4 trie,
 * parse_if_inet6 for IPv6 lines, local_addrs for both files under a given proc root, and
 * read_host_name. Results are compared as their to_string texts through texts. The trie tests rely
 * on each address leaf being followed by route lines, and a leaf is kept only when a later line
 * says host LOCAL.
 */
#include "src/platform/local_addresses.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/platform/host_name.hpp"
#include "tests/support/temp_dir.hpp"

namespace karvo {
namespace {

using testing::TempDir;

// Turns any range of address objects into their to_string texts, so results compare as plain
// strings.
std::vector<std::string> texts(const auto& addresses) {
    std::vector<std::string> result;
    for (const auto& address : addresses) result.push_back(address.to_string());
    return result;
}

using Texts = std::vector<std::string>;

// The shape of the kernel's file: both tables, leaves followed by their route lines.
constexpr const char* kTrie =
    "Main:\n"
    "  +-- 0.0.0.0/0 3 0 5\n"
    "     |-- 0.0.0.0\n"
    "        /0 universe UNICAST\n"
    "     +-- 127.0.0.0/8 2 0 2\n"
    "        |-- 127.0.0.1\n"
    "           /32 host LOCAL\n"
    "     |-- 192.168.1.20\n"
    "        /32 host LOCAL\n"
    "     |-- 192.168.1.255\n"
    "        /32 link BROADCAST\n"
    "Local:\n"
    "     |-- 192.168.1.20\r\n"
    "        /32 host LOCAL\r\n"
    "        /32 host LOCAL\n"
    "     |-- 172.17.0.1\n"
    "        /32 host LOCAL\n"
    "     |-- 10.0.0.5\n"
    "        /32 host LOCAL";

TEST(FibTrie, TakesHostLocalLeavesOnceInNumericOrder) {
    EXPECT_EQ(texts(parse_fib_trie(kTrie)), (Texts{"10.0.0.5", "172.17.0.1", "192.168.1.20"}));
}

TEST(FibTrie, LeavesThatAreNotKeptOrNotAddresses) {
    struct Case {
        const char* trie;
        Texts want;
    };
    const Case cases[] = {
        {"|-- 169.254.3.4\n/32 host LOCAL\n", {"169.254.3.4"}},
        {"|-- 0.0.0.0\nhost LOCAL\n|-- 224.0.0.1\nhost LOCAL\n|-- 239.255.255.255\nhost LOCAL\n"
         "|-- 127.1.2.3\nhost LOCAL\n|-- 240.0.0.1\nhost LOCAL\n",
         {"240.0.0.1"}},
        // A leaf that does not parse clears the current address, so the earlier one is not
        // taken again on its account.
        {"|-- 10.0.0.1\nhost LOCAL\n|-- 300.1.1.1\nhost LOCAL\n|-- 010.0.0.2\nhost LOCAL\n",
         {"10.0.0.1"}},
        {"|-- 10.0.0.1 \n/32 host LOCAL\n", {"10.0.0.1"}},
        {"|--  10.0.0.1\nhost LOCAL\n|-- 10.0.0.1/8\nhost LOCAL\n|--10.0.0.2\nhost LOCAL\n", {}},
        {"host LOCAL\n|-- 10.0.0.3\nunrelated\n/32 host LOCAL\n", {"10.0.0.3"}},
        {"|-- 10.0.0.4\n/32 host local\n", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(texts(parse_fib_trie(c.trie)), c.want) << c.trie;
}

// A line counts only if its first field is exactly 32 hex digits; uppercase digits, leading spaces
// and a trailing CR are accepted. Short, long, non-hex and signed fields are skipped, along with
// the blank line. The same address on another interface is kept again, so the output follows file
// order without removing duplicates.
TEST(IfInet6, ThirtyTwoHexDigitsInFileOrder) {
    const char* file =
        "fe800000000000000211223344556677 02 40 20 80 eth0\n"
        "00000000000000000000000000000001 01 80 10 80       lo\n"
        "  20010DB8000000000000000000000001 03 40 00 00 eth0\r\n"
        "fe80000000000000021122334455667 02 40 20 80 short\n"
        "fe8000000000000002112233445566778 02 40 20 80 long\n"
        "fe80000000000000021122334455667g 02 40 20 80 notHex\n"
        "+e800000000000000211223344556677 02 40 20 80 sign\n"
        "\n"
        "fe800000000000000211223344556677 03 40 20 80 br0";
    EXPECT_EQ(texts(parse_if_inet6(file)),
              (Texts{"fe80::211:2233:4455:6677", "2001:db8::1", "fe80::211:2233:4455:6677"}));
}

// With neither file present the result is empty. With only if_inet6, the IPv4 list stays empty and
// the IPv6 address appears. With both files, the IPv4 addresses come first.
TEST(LocalAddrs, ReadsTheFilesUnderTheProcRoot) {
    const TempDir proc;
    EXPECT_TRUE(local_addrs(proc.path()).empty());

    proc.write("net/if_inet6", "20010db8000000000000000000000001 03 40 00 00 eth0\n");
    EXPECT_TRUE(local_ipv4_addrs(proc.path()).empty());
    EXPECT_EQ(texts(local_addrs(proc.path())), (Texts{"2001:db8::1"}));

    proc.write("net/fib_trie", kTrie);
    EXPECT_EQ(texts(local_addrs(proc.path())),
              (Texts{"10.0.0.5", "172.17.0.1", "192.168.1.20", "2001:db8::1"}));

    proc.write("net/if_inet6", "\xff\n20010db8000000000000000000000001 03 40 00 00 eth0\n");
    EXPECT_EQ(texts(local_addrs(proc.path())), (Texts{"10.0.0.5", "172.17.0.1", "192.168.1.20"}))
        << "a file that is not UTF-8 counts as missing";
}

// A missing file gives nullopt, and a file holding only a newline gives an empty string rather
// than nullopt. Surrounding white space is trimmed, but the trailing dot in the name is kept.
TEST(HostName, TrimmedTextOrNothing) {
    const TempDir proc;
    EXPECT_EQ(read_host_name(proc.path()), std::nullopt);
    proc.write("sys/kernel/hostname", "  Media-Box.\n");
    EXPECT_EQ(read_host_name(proc.path()), "Media-Box.");
    proc.write("sys/kernel/hostname", "\n");
    EXPECT_EQ(read_host_name(proc.path()), "");
}

}  // namespace
}  // namespace karvo
