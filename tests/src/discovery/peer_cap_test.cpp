/*
 * Checks PeerCap, which counts the distinct devices each peer address holds, refuses new ones past
 * kMaxDevicesPerPeer and reports refusals through a line callback. A slot stays taken until the
 * expiry passed to admit or until release. Warnings are limited per peer in time, and each one
 * carries how many refusals happened since the previous one.
 */
#include "src/discovery/peer_cap.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace karvo {
namespace {

using CapClock = PeerCap::Clock;
using std::chrono::seconds;

const core::IpAddr kCappedPeer = core::IpAddr::v4({192, 168, 1, 66});
const core::IpAddr kOther = core::IpAddr::v4({192, 168, 1, 67});

struct CapHarness {
    std::vector<std::string> lines;
    // Every warning line the cap emits lands in lines, so the tests compare the exact text and the
    // count.
    PeerCap cap{"ssdp", [this](std::string_view line) { lines.emplace_back(line); }};
    CapClock::time_point t0{};

    bool admit(const core::IpAddr& peer, int n, CapClock::time_point now,
               CapClock::duration life = seconds(1800)) {
        // Each device is named "dev-" plus its number and is held until now + life, which is 1800
        // s by default.
        return cap.admit(peer, "dev-" + std::to_string(n), now + life, now);
    }
    void fill(const core::IpAddr& peer, CapClock::time_point now) {
        for (int n = 0; n < static_cast<int>(PeerCap::kMaxDevicesPerPeer); ++n) {
            ASSERT_TRUE(admit(peer, n, now)) << n;
        }
    }
};

TEST(PeerCap, The64thDeviceIsTakenAndThe65thDropped) {
    CapHarness h;
    for (int n = 0; n < 63; ++n) ASSERT_TRUE(h.admit(kCappedPeer, n, h.t0));
    EXPECT_TRUE(h.admit(kCappedPeer, 63, h.t0));
    EXPECT_FALSE(h.admit(kCappedPeer, 64, h.t0));
    EXPECT_EQ(h.cap.held(kCappedPeer, h.t0), 64u);
    // A device already held is still reported, and another address has its own count.
    EXPECT_TRUE(h.admit(kCappedPeer, 5, h.t0 + seconds(1)));
    EXPECT_TRUE(h.admit(kOther, 64, h.t0));
    EXPECT_EQ(h.lines,
              std::vector<std::string>{"ssdp: 192.168.1.66 announces more than 64 devices; new "
                                       "ones are ignored (1 since the last warning)"});
}

TEST(PeerCap, OneWarningPerPeerAMinute) {
    CapHarness h;
    h.fill(kCappedPeer, h.t0);
    h.fill(kOther, h.t0);
    // Ten refusals from t0 to t0+9 s give one warning for this peer, and kOther's refusal at 2 s
    // gives its own second line.
    for (int n = 100; n < 110; ++n) EXPECT_FALSE(h.admit(kCappedPeer, n, h.t0 + seconds(n - 100)));
    EXPECT_FALSE(h.admit(kOther, 100, h.t0 + seconds(2)));
    ASSERT_EQ(h.lines.size(), 2u);
    EXPECT_TRUE(h.lines[1].starts_with("ssdp: 192.168.1.67 "));

    // At 59 s a minute since the first warning has not passed, but at 60 s it has; the count 11
    // covers refusals 101 to 109, 200 and 201, since the first warning already counted 100.
    EXPECT_FALSE(h.admit(kCappedPeer, 200, h.t0 + seconds(59)));
    EXPECT_EQ(h.lines.size(), 2u);
    EXPECT_FALSE(h.admit(kCappedPeer, 201, h.t0 + seconds(60)));
    ASSERT_EQ(h.lines.size(), 3u);
    EXPECT_TRUE(h.lines[2].starts_with("ssdp: 192.168.1.66 "));
    EXPECT_TRUE(h.lines[2].ends_with("(11 since the last warning)"));
}

TEST(PeerCap, ASlotFreesWhenItsDeviceExpiresOrSaysGoodbye) {
    CapHarness h;
    for (int n = 0; n < 63; ++n) ASSERT_TRUE(h.admit(kCappedPeer, n, h.t0));
    ASSERT_TRUE(h.admit(kCappedPeer, 63, h.t0, seconds(30)));
    // Device 63 expires at t0+30 s: at 29 s its slot is still taken, and at exactly 30 s it is
    // free.
    EXPECT_FALSE(h.admit(kCappedPeer, 64, h.t0 + seconds(29)));
    EXPECT_TRUE(h.admit(kCappedPeer, 64, h.t0 + seconds(30)));
    EXPECT_FALSE(h.admit(kCappedPeer, 65, h.t0 + seconds(31)));

    h.cap.release(kCappedPeer, "dev-7");
    EXPECT_TRUE(h.admit(kCappedPeer, 65, h.t0 + seconds(32)));
    // A goodbye from another address frees nothing here.
    h.cap.release(kOther, "dev-8");
    EXPECT_FALSE(h.admit(kCappedPeer, 66, h.t0 + seconds(33)));
}

TEST(PeerCap, AnEndlessLifetimeStaysInRange) {
    const CapClock::time_point now = CapClock::now();
    // A lifetime of UINT64_MAX seconds must give a far future time instead of overflowing, and a
    // lifetime of zero gives now.
    EXPECT_GT(PeerCap::hold_until(now, UINT64_MAX), now + std::chrono::hours(24 * 365));
    EXPECT_EQ(PeerCap::hold_until(now, 0), now);
}

}  // namespace
}  // namespace karvo
