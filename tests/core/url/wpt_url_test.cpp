// Runs the URL Standard's shared test data (web-platform-tests, tests/data/wpt-url/) through
// the URL module: every parser case the module's API can express, and every host case through
// the host parser the way the browsers' harness does ("https://" + input + "/x").

#include <gtest/gtest.h>
#include <unicode/uversion.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "core/url/url.hpp"
#include "wpt_icu_differences.hpp"

using namespace karvo::core;

namespace {

// The code unit of the JSON escape at `at` (a backslash, "u" and four hex digits), or -1.
int escaped_unit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

// The data holds JavaScript strings, some with lone surrogates. A browser turns each into
// U+FFFD before parsing (USVString), as our parser does with invalid UTF-8: write them so.
std::string replace_lone_surrogates(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        const int unit = escaped_unit(text, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int next = escaped_unit(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text.substr(i, 12));
                i += 11;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += "\\uFFFD";
            i += 5;
            continue;
        }
        out += text[i];
    }
    return out;
}

nlohmann::json wpt_data(const std::string& name) {
    const std::string path = std::string(KARVO_SOURCE_DIR) + "/tests/data/wpt-url/" + name;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(replace_lone_surrogates(text.str()), nullptr, false);
}

std::expected<Url, UrlError> parse_wpt(const std::string& input, const nlohmann::json& base) {
    if (base.is_null()) return parse_url(input);
    auto b = parse_url(base.get<std::string>());
    if (!b) return std::unexpected(b.error());
    return parse_url(input, &*b);
}

// What the URL class's getters give for one parsed URL, by the data's key names.
std::string component(const Url& url, std::string_view key) {
    if (key == "href") return url.href();
    if (key == "protocol") return url.protocol();
    if (key == "username") return url.username();
    if (key == "password") return url.password();
    if (key == "host") return url.host();
    if (key == "hostname") return url.hostname();
    if (key == "port") return url.port();
    if (key == "pathname") return url.pathname();
    if (key == "search") return url.search();
    if (key == "hash") return url.hash();
    return url.origin();
}

constexpr std::string_view kComponents[] = {"href",   "protocol", "username", "password",
                                            "host",   "hostname", "port",     "pathname",
                                            "search", "hash",     "origin"};

// Empty when the case passes, else what differed.
std::string check_url_case(const nlohmann::json& c) {
    const auto input = c["input"].get<std::string>();
    const auto url = parse_wpt(input, c["base"]);
    if (c.value("failure", false)) {
        return url ? "parsed as " + url->href() + ", expected failure" : "";
    }
    if (!url) return std::string("failed: ") + std::string(url_error_text(url.error()));
    std::string diff;
    // "searchParams" needs URLSearchParams, which the module does not have: the rest of such a
    // case is still compared.
    for (const auto key : kComponents) {
        const std::string k(key);
        if (!c.contains(k)) continue;
        const auto expected = c[k].get<std::string>();
        const auto ours = component(*url, key);
        if (ours != expected) diff += k + ": '" + ours + "' expected '" + expected + "' ";
    }
    return diff;
}

// Empty when the host case passes, else what differed.
std::string check_host_case(const std::string& input, const nlohmann::json& output) {
    const auto url = parse_url("https://" + input + "/x");
    if (output.is_null()) return url ? "parsed as " + url->host() + ", expected failure" : "";
    if (!url) return std::string("failed: ") + std::string(url_error_text(url.error()));
    const auto expected = output.get<std::string>();
    if (url->host() != expected || url->hostname() != expected || url->pathname() != "/x" ||
        url->href() != "https://" + expected + "/x") {
        return "gave '" + url->href() + "', expected host '" + expected + "'";
    }
    return "";
}

}  // namespace

TEST(WptUrl, UrlTestData) {
    const auto data = wpt_data("urltestdata.json");
    ASSERT_TRUE(data.is_array()) << "tests/data/wpt-url/urltestdata.json";
    int cases = 0;
    int failures = 0;
    for (const auto& c : data) {
        if (!c.is_object()) continue;  // the file's comments are plain strings
        ++cases;
        const auto diff = check_url_case(c);
        if (diff.empty()) continue;
        ++failures;
        ADD_FAILURE() << "input '" << c["input"].get<std::string>() << "' base " << c["base"].dump()
                      << ": " << diff;
    }
    EXPECT_EQ(cases, 891);
    EXPECT_EQ(failures, 0);
}

TEST(WptUrl, HostsToAscii) {
    std::map<std::pair<std::string, std::string>, std::string_view> known;
    for (const auto& d : wpt::kIcuDifferences) known.emplace(std::pair(d.file, d.input), d.reason);
    std::set<std::pair<std::string, std::string>> seen;
    std::map<std::string_view, int> reasons;
    int cases = 0;
    for (const char* file : {"toascii.json", "IdnaTestV2.json", "IdnaTestV2-removed.json"}) {
        const auto data = wpt_data(file);
        ASSERT_TRUE(data.is_array()) << file;
        for (const auto& c : data) {
            if (!c.is_object()) continue;
            const auto input = c["input"].get<std::string>();
            // "https:///x" reads as host "x": an empty host cannot be written into a URL.
            if (input.empty()) continue;
            ++cases;
            const auto diff = check_host_case(input, c["output"]);
            if (diff.empty()) continue;
            if (const auto it = known.find({file, input}); it != known.end()) {
                seen.emplace(file, input);
                ++reasons[it->second];
                continue;
            }
            ADD_FAILURE() << file << " input '" << input << "': " << diff;
        }
    }
    EXPECT_GT(cases, 2700);
    // The list is ICU 72's; with another ICU a difference that went away is only reported.
    for (const auto& [k, reason] : known) {
        if (seen.contains(k)) continue;
        if (U_ICU_VERSION_MAJOR_NUM == 72) {
            ADD_FAILURE() << k.first << " input '" << k.second
                          << "' no longer differs: remove it from the list";
        } else {
            std::cout << k.first << " input '" << k.second << "' no longer differs\n";
        }
    }
    std::cout << cases << " host cases, ICU " U_ICU_VERSION "\n";
    for (const auto& [reason, count] : reasons) std::cout << count << " x " << reason << "\n";
}
