/*
 * Tests the IPP printer client: building the printer URL from a capability's endpoints, the exact
 * request bytes, the reply decoder and its limits, text sanitising, and the full adapter call
 * against a FakePrinter on loopback. The adapter test reuses one FakePrinter and replaces its
 * model with set() before each query, so each case sees only its own model. The fake records every
 * request it receives, which lets the byte test read requests().at(0).
 */
#include "src/control/ipp_client.hpp"

#include <gtest/gtest.h>

#include <random>

#include "tests/core/world/world_builders.hpp"
#include "tests/src/control/fake_printer.hpp"
#include "tests/src/fetch/loopback_context.hpp"
#include "tests/src/fetch/run_async.hpp"

using namespace karvo;
using karvo::testing::FakePrinter;
using karvo::testing::ipp_bytes;
using karvo::testing::ipp_int;
using karvo::testing::IppOut;
using karvo::testing::PrinterModel;

namespace {

core::Capability printer_capability(std::string host, std::optional<std::uint16_t> port = {},
                                    std::optional<std::string> path = {}) {
    core::Capability capability;
    capability.kind = core::CapabilityKind::Printing;
    capability.endpoints = {core::test::endpoint(1, "http", "10.0.0.1"),
                            core::test::endpoint(2, "ipp", std::move(host), port, std::move(path))};
    return capability;
}

// Runs ipp_adapter_call on the loopback fetch context through run_async and returns its result.
// The lambda captures printer by reference, which holds because the call has finished when
// query_printer returns.
std::expected<AdapterReport, ControlError> query_printer(const core::Url& printer) {
    return karvo::testing::run_async<std::expected<AdapterReport, ControlError>>(
        [&] { return ipp_adapter_call(karvo::testing::loopback_fetch_context(), printer); });
}

TEST(IppPrinterUri, EndpointToUrl) {
    // With no port or path given, the URL gets port 631 and path /ipp/print, and its scheme is
    // http although the endpoint's scheme is ipp.
    EXPECT_EQ(ipp_printer_uri(printer_capability("192.168.1.30"))->href(),
              "http://192.168.1.30:631/ipp/print");
    // An IPv6 host is put in brackets, and an explicit port and path are kept.
    EXPECT_EQ(ipp_printer_uri(printer_capability("fd00::30", 8631, "/q"))->href(),
              "http://[fd00::30]:8631/q");
    EXPECT_EQ(ipp_printer_uri(printer_capability("printer.local"))->href(),
              "http://printer.local:631/ipp/print");
    // Only Printing capabilities yield a URL.
    core::Capability not_printing = printer_capability("192.168.1.30");
    not_printing.kind = core::CapabilityKind::Camera;
    EXPECT_EQ(ipp_printer_uri(not_printing), std::nullopt);
    // An ipps endpoint is refused rather than mapped to a plain http URL.
    core::Capability ipps = printer_capability("192.168.1.30");
    ipps.endpoints[1].scheme = "ipps";
    EXPECT_EQ(ipp_printer_uri(ipps), std::nullopt);
    // A host that cannot form a valid URL gives nullopt.
    EXPECT_EQ(ipp_printer_uri(printer_capability("a b")), std::nullopt);
}

TEST(IppRequest, BytesExact) {
    FakePrinter printer;
    // Points the client at the fake's loopback port, so that the request it sends can be checked
    // byte for byte afterwards.
    const core::Url url =
        *core::parse_url("http://127.0.0.1:" + std::to_string(printer.port()) + "/ipp/print");
    ASSERT_TRUE(query_printer(url));
    // The printer-uri attribute inside the body uses the ipp scheme, while the HTTP request itself
    // goes to the http URL.
    const std::string uri = "ipp://127.0.0.1:" + std::to_string(printer.port()) + "/ipp/print";
    // Header bytes expected at the start of the body, compared verbatim.
    std::string want = {'\x01', '\x01', '\x00', '\x0B', '\x00', '\x00', '\x00', '\x01', '\x01'};
    // Appends one attribute as a tag byte, then the name and the value, each preceded by its
    // 16-bit length from ipp_u16.
    auto attr = [&](char tag, const std::string& name, const std::string& value) {
        want += tag;
        want += karvo::testing::ipp_u16(name.size()) + name;
        want += karvo::testing::ipp_u16(value.size()) + value;
    };
    attr('\x47', "attributes-charset", "utf-8");
    attr('\x48', "attributes-natural-language", "en");
    attr('\x45', "printer-uri", uri);
    attr('\x44', "requested-attributes", "printer-state");
    // The remaining requested names follow as extra values with an empty name, so the list reads
    // as one attribute with seven values.
    for (const char* more : {"printer-state-reasons", "printer-make-and-model", "queued-job-count",
                             "printer-more-info", "color-supported", "sides-supported"}) {
        attr('\x44', "", more);
    }
    // Closing tag byte that ends the attributes.
    want += '\x03';
    const auto request = printer.requests().at(0);
    EXPECT_EQ(request.body, want);
    EXPECT_EQ(request.line(), "POST /ipp/print HTTP/1.1");
    // Content-Length must equal the body size, and the header block must end right after it.
    EXPECT_NE(request.head.find("\r\nContent-Type: application/ipp\r\nContent-Length: " +
                                std::to_string(want.size()) + "\r\n\r\n"),
              std::string::npos);
    // Matches "Authorization" with either case of its first letter; the client must send no
    // credentials.
    EXPECT_EQ(request.head.find("uthoriz"), std::string::npos);
}

TEST(IppDecode, ValuesNamesAndLimits) {
    // Each entry is tag, name and value; an entry with an empty name is a further value of the
    // attribute named before it.
    const std::string reply = ipp_bytes(0, {{0x21, "queued-job-count", ipp_int(2)},
                                            {0x44, "printer-state-reasons", "none"},
                                            {0x44, "", "toner-low"},
                                            {0x21, "bad-length", "abc"},
                                            {0x44, "", "after-skip"},
                                            {0x22, "color-supported", std::string(1, '\x02')},
                                            {0x30, "octets", "x"},
                                            {0x42, "", "named-by-skipped"}});
    const auto decoded = decode_ipp_reply(reply);
    ASSERT_TRUE(decoded);
    using Text = std::string;
    // The 0x21 value decodes to an int32 and the 0x22 byte to a bool. "bad-length" carries a
    // three-byte integer and "octets" a tag the decoder does not keep, so both values are dropped.
    // Their names still carry over to the nameless values that follow them.
    const std::vector<IppAttribute> want = {{"queued-job-count", std::int32_t{2}},
                                            {"printer-state-reasons", Text("none")},
                                            {"printer-state-reasons", Text("toner-low")},
                                            {"bad-length", Text("after-skip")},
                                            {"color-supported", true},
                                            {"octets", Text("named-by-skipped")}};
    EXPECT_EQ(decoded->values, want);
    // ipp_values_named collects every text value under that name, in reply order.
    EXPECT_EQ(ipp_values_named(decoded->values, "printer-state-reasons"),
              (std::vector<std::string>{"none", "toner-low"}));

    // A seven-byte input is too short to hold a header and is rejected.
    EXPECT_FALSE(decode_ipp_reply(std::string("\x01\x01\x00\x00\x00\x00\x00", 7)));
    // The third argument false leaves out the closing tag, and such a reply is rejected.
    EXPECT_FALSE(decode_ipp_reply(ipp_bytes(0, {{0x44, "a", "b"}}, false)));
    // A name holding the byte 0xff makes the whole decode fail.
    EXPECT_FALSE(decode_ipp_reply(ipp_bytes(0, {{0x44, "\xff", "b"}})));
    // Gives 300 values under one name and no closing tag. The decode still succeeds but stops at
    // 256 values, so the missing closing tag is never reached.
    std::vector<IppOut> many(300, IppOut{0x44, "", "v"});
    many[0].name = "printer-state-reasons";
    const auto capped = decode_ipp_reply(ipp_bytes(0, many, false));
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->values.size(), 256u);
}

TEST(IppDecode, RandomAndTruncatedRepliesStayInBounds) {
    const std::string whole = ipp_bytes(
        0, {{0x44, "printer-state-reasons", "none"}, {0x21, "printer-state", ipp_int(3)}});
    // Every proper prefix, the empty string included, must fail; only the whole reply decodes.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        EXPECT_FALSE(decode_ipp_reply(whole.substr(0, n))) << n;
    }
    // The fixed seed keeps the 2000 random inputs reproducible. One byte in eight is forced to 3,
    // the closing tag byte, so that early ends are common. The results are ignored: the decoder
    // only has to stay in bounds.
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 64, '\0');
        for (char& c : bytes) c = static_cast<char>(random() % 8 == 0 ? 3 : random());
        (void)decode_ipp_reply(bytes);
    }
}

TEST(IppSanitize, ControlsAndLength) {
    // The newline, the \x7f byte and the two-byte sequence after "c" are removed. The two-byte
    // sequence after "d" and the three-byte one after "e" stay, so multi-byte text survives.
    EXPECT_EQ(sanitize_ipp_text("a\nb\x7f"
                                "c\xc2\x85"
                                "d\xc2\xa0"
                                "e\xe4\xb8\xad"),
              "abcd\xc2\xa0"
              "e\xe4\xb8\xad");
    // 200 characters with a newline in the middle. The newline is dropped and the result is cut to
    // 120 characters: 100 m's plus 20 n's.
    std::string long_model = std::string(100, 'm') + "\n" + std::string(99, 'n');
    EXPECT_EQ(sanitize_ipp_text(long_model), std::string(100, 'm') + std::string(20, 'n'));
}

TEST(IppAdapterCall, ReportsAgainstTheFakePrinter) {
    FakePrinter printer;
    const std::string host = "127.0.0.1";
    const core::Url url =
        *core::parse_url("http://" + host + ":" + std::to_string(printer.port()) + "/ipp/print");
    // Expected outcome for one model: either a state and facts, or an error message. Facts are
    // compared as a whole ordered vector.
    struct Case {
        std::string name;
        // As the cases use it, a PrinterModel holds the IPP status, the HTTP status, whether the
        // closing tag is sent, and the attributes.
        PrinterModel model;
        std::optional<std::string> state;
        std::vector<ControlFact> facts;
        std::optional<std::string> error;
    };
    // The same 200-character model as the sanitize test, so the model fact shows the cut to 120.
    const std::string model_200 = std::string(100, 'm') + "\n" + std::string(99, 'n');
    // One "none" plus six named reasons; the expected fact keeps only the first four and drops
    // "none".
    const std::vector<IppOut> reasons6 = {{0x44, "printer-state-reasons", "none"},
                                          {0x44, "", "a"},
                                          {0x44, "", "b"},
                                          {0x44, "", "c"},
                                          {0x44, "", "d"},
                                          {0x44, "", "e"},
                                          {0x44, "", "f"}};
    // In "full", state 3 gives "idle" and "none" is dropped from the reasons. A negative job count
    // passes through as "-2", a zero color byte gives "false", and a two-sided value gives duplex
    // "true". A same-host https more-info URL becomes the queue fact; it is refused on another
    // host, over ftp or with a user. State 6 gives "unknown", and a keyword-typed printer-state
    // leaves the state unset even when an integer follows. IPP status 1 still succeeds while
    // 0x0400 fails.
    const Case cases[] = {
        {"full",
         {0,
          200,
          true,
          {{0x23, "printer-state", ipp_int(3)},
           {0x44, "printer-state-reasons", "none"},
           {0x44, "", "media-low"},
           {0x44, "", "toner-low"},
           {0x41, "printer-make-and-model", model_200},
           {0x21, "queued-job-count", ipp_int(-2)},
           {0x45, "printer-more-info", "https://" + host + "/queue"},
           {0x22, "color-supported", std::string(1, '\0')},
           {0x44, "sides-supported", "one-sided"},
           {0x44, "", "two-sided-long-edge"}}},
         "idle",
         {{"model", std::string(100, 'm') + std::string(20, 'n')},
          {"queued", "-2"},
          {"reasons", "media-low, toner-low"},
          {"color", "false"},
          {"duplex", "true"},
          {"queue", "https://" + host + "/queue"}},
         std::nullopt},
        {"none alone, state 6",
         {1,
          200,
          true,
          {{0x21, "printer-state", ipp_int(6)},
           {0x44, "printer-state-reasons", "none"},
           {0x44, "sides-supported", "one-sided"},
           {0x44, "", "two-sided"}}},
         "unknown",
         {{"duplex", "true"}},
         std::nullopt},
        {"six reasons, keyword state",
         {0, 200, true, reasons6},
         std::nullopt,
         {{"reasons", "a, b, c, d"}},
         std::nullopt},
        {"state as keyword",
         {0, 200, true, {{0x44, "printer-state", "idle"}, {0x21, "printer-state", ipp_int(4)}}},
         std::nullopt,
         {},
         std::nullopt},
        {"queue on another host",
         {0, 200, true, {{0x45, "printer-more-info", "http://10.0.0.9/"}}},
         std::nullopt,
         {},
         std::nullopt},
        {"queue by ftp",
         {0, 200, true, {{0x45, "printer-more-info", "ftp://" + host + "/"}}},
         std::nullopt,
         {},
         std::nullopt},
        {"queue with a user",
         {0, 200, true, {{0x45, "printer-more-info", "http://u@" + host + "/"}}},
         std::nullopt,
         {},
         std::nullopt},
        {"status 0x0400", {0x0400, 200, true, {}}, std::nullopt, {}, "IPP status 0x0400"},
        {"no end tag",
         {0, 200, false, {{0x21, "printer-state", ipp_int(3)}}},
         std::nullopt,
         {},
         "unreadable IPP reply"},
        {"http 404", {0, 404, true, {}}, std::nullopt, {}, "HTTP 404"},
    };
    for (const Case& c : cases) {
        printer.set(c.model);
        const auto got = query_printer(url);
        // Error cases must fail as ProtocolError with the exact message.
        if (c.error) {
            ASSERT_FALSE(got) << c.name;
            EXPECT_EQ(got.error(), (ControlError{ControlErrorKind::ProtocolError, *c.error}));
            continue;
        }
        ASSERT_TRUE(got) << c.name << ": " << got.error().message;
        EXPECT_EQ(got->summary.state, c.state) << c.name;
        EXPECT_EQ(got->summary.facts, c.facts) << c.name;
        // Every successful reply in these cases is expected to be marked enriched.
        EXPECT_TRUE(got->enriched);
        // Facts come in the fixed order model, queued, reasons, color, duplex, queue. A queue fact
        // is therefore last when present, and only then is one detail-placed open_queue action
        // reported.
        const bool queue = !c.facts.empty() && c.facts.back().key == "queue";
        EXPECT_EQ(got->actions.size(), queue ? 1u : 0u) << c.name;
        if (queue) {
            EXPECT_EQ(got->actions[0].id, "printer.open_queue");
            EXPECT_EQ(got->actions[0].placement, ActionPlacement::Detail);
        }
    }
    // A host name instead of an address makes the call fail as EndpointUnreachable with this fixed
    // message.
    const auto named = query_printer(*core::parse_url("http://printer.local:631/ipp/print"));
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error(),
              (ControlError{ControlErrorKind::EndpointUnreachable, "device unreachable"}));
}

}  // namespace
