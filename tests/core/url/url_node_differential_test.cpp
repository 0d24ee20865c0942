// Runs one corpus of URL inputs through our parser and through Node.js's built-in URL class
// (an independent implementation of the same standard) and compares every component.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/url/url.hpp"

using namespace karvo::core;

namespace {

struct DifferentialCase {
    std::string input;
    std::optional<std::string> base;
};

using Components = std::array<std::string, 11>;
constexpr std::array<const char*, 11> kComponentNames = {
    "href", "protocol", "username", "password", "host",  "hostname",
    "port", "pathname", "search",   "hash",     "origin"};

std::optional<Components> our_components(const DifferentialCase& c) {
    std::optional<Url> base;
    if (c.base) {
        auto parsed = parse_url(*c.base);
        if (!parsed) return std::nullopt;
        base = std::move(*parsed);
    }
    auto url = parse_url(c.input, base ? &*base : nullptr);
    if (!url) return std::nullopt;
    return Components{url->href(),   url->protocol(), url->username(), url->password(),
                      url->host(),   url->hostname(), url->port(),     url->pathname(),
                      url->search(), url->hash(),     url->origin()};
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return s;
}

Components node_components(const nlohmann::json& row) {
    Components out;
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = row[k].get<std::string>();
    return out;
}

bool has_double_dot(std::string_view s) {
    const auto lower = replace_all(replace_all(std::string(s), "%2E", "."), "%2e", ".");
    return lower.find("..") != std::string::npos;
}

bool has_right_to_left_letter(std::string_view s) {
    // Lead bytes of U+0590..U+08FF (Hebrew, Arabic, Syriac, Thaana, NKo, ...).
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0xD6 && b <= 0xE0) return true;
    }
    return false;
}

// Where Node's URL class (Node 20, built on Ada) differs from the current URL standard, which
// we follow. Each rule gives the reason when it explains the whole difference.
std::optional<std::string_view> known_node_deviation(const DifferentialCase& c,
                                                     const std::optional<Components>& ours,
                                                     const nlohmann::json& node) {
    if (!ours && !node.is_null()) {
        std::optional<Url> base;
        if (c.base) base = *parse_url(*c.base);
        // The standard refuses a relative input against a base with an opaque path unless
        // the input is only a fragment; Node accepts it when a '#' comes later.
        if (base && base->has_opaque_path() && !c.input.starts_with('#') &&
            c.input.find('#') != std::string::npos) {
            return "Node resolves against an opaque-path base when the input has a '#'";
        }
        // UTS #46 with CheckBidi applies the RFC 5893 bidi rule to every label of a domain
        // that has a right-to-left label ("1.\u05D0", "\u0661\u0662"); Node skips it.
        auto result = parse_url(c.input, base ? &*base : nullptr);
        if (!result && result.error() == UrlError::InvalidDomain &&
            has_right_to_left_letter(c.input)) {
            return "Node does not apply the bidi rule of UTS #46";
        }
        // UTS #46 refuses an "xn--" label whose Punycode decodes to ASCII only, such as
        // "xn--ab-"; Node accepts it.
        if (!result && result.error() == UrlError::InvalidDomain) {
            const auto node_host = node_components(node)[5];
            std::string_view host = node_host;
            for (;;) {
                const auto dot = host.find('.');
                const auto label = host.substr(0, dot);
                if (label.size() > 5 && label.starts_with("xn--") && label.ends_with('-')) {
                    return "Node accepts an \"xn--\" label that decodes to ASCII only";
                }
                if (dot == std::string_view::npos) break;
                host.remove_prefix(dot + 1);
            }
        }
        return std::nullopt;
    }
    // An all-ASCII domain is now only lower-cased, so a malformed "xn--" label such as "xn--a"
    // parses; this Node predates that change and refuses it.
    if (ours && node.is_null()) {
        std::string_view host = (*ours)[5];
        for (;;) {
            const auto dot = host.find('.');
            if (host.substr(0, dot).starts_with("xn--")) {
                return "Node refuses a malformed \"xn--\" label of an ASCII domain";
            }
            if (dot == std::string_view::npos) break;
            host.remove_prefix(dot + 1);
        }
    }
    if (!ours || node.is_null()) return std::nullopt;
    const auto theirs = node_components(node);

    // The path percent-encode set gained '^'; Node still writes it bare.
    if (c.input.find('^') != std::string::npos) {
        auto a = *ours;
        auto b = theirs;
        for (auto* v : {&a, &b}) {
            (*v)[0] = replace_all((*v)[0], "%5E", "^");
            (*v)[7] = replace_all((*v)[7], "%5E", "^");
        }
        if (a == b) return "Node leaves '^' in paths unencoded";
    }
    // An opaque path keeps a last space before '?' or '#' as "%20" so that it cannot be lost
    // by a later serialisation; Node keeps the bare space.
    if ((*ours)[7].ends_with("%20") && theirs[7].ends_with(' ')) {
        auto a = *ours;
        const auto& path = a[7];
        const std::string bare = path.substr(0, path.size() - 3) + " ";
        a[0].replace(a[1].size(), path.size(), bare);
        a[7] = bare;
        if (a == theirs) return "Node keeps a space before '?' or '#' in an opaque path bare";
    }
    // A trailing ".." in a non-special URL leaves the path [""], written "/"; Node leaves the
    // path empty.
    if ((*ours)[7] == "/" && theirs[7].empty() &&
        !is_special_scheme((*ours)[1].substr(0, (*ours)[1].size() - 1)) &&
        has_double_dot(c.input)) {
        auto a = *ours;
        a[7].clear();
        const auto at = a[0].find('/', a[1].size() + 2);
        if (at != std::string::npos) a[0].erase(at, 1);
        if (a == theirs) return "Node drops the empty segment a trailing \"..\" leaves";
    }
    // ".." after a first file path segment such as "u:x" (a drive letter and more, so no drive
    // letter) removes it; Node keeps it.
    const auto& node_path = theirs[7];
    if ((*ours)[1] == "file:" && has_double_dot(c.input) && node_path.size() > 3 &&
        std::isalpha(static_cast<unsigned char>(node_path[1])) && node_path[2] == ':') {
        const auto first_end = node_path.find('/', 1);
        if (first_end != std::string::npos && node_path.substr(first_end) == (*ours)[7]) {
            auto a = *ours;
            const auto path_at = a[1].size() + 2 + a[5].size();
            a[0].replace(path_at, a[7].size(), node_path);
            a[7] = node_path;
            if (a == theirs)
                return "Node keeps a file path segment that starts like a drive letter";
        }
    }
    return std::nullopt;
}

// Inputs picked by hand for the corners of the standard the system meets.
const char* const kInputs[] = {
    // Special schemes, default ports, slashes and backslashes.
    "http://nas.lan",
    "http://nas.lan:80/",
    "https://nas.lan:443/x",
    "https://nas.lan:80/",
    "ws://nas:80/",
    "wss://nas:443/",
    "ftp://nas:21/",
    "ftp://nas:22/",
    "http://nas:0/",
    "http://nas:00080/",
    "http://nas:65535/",
    "http://nas:65536/",
    "http://nas:1a/",
    "http://nas:/",
    "http://nas:-1/",
    "http://nas: 80/",
    "HTTP://NAS.LAN/A?B#C",
    "http:nas",
    "http:printer",
    "http:/printer",
    "http:\\\\printer\\x",
    "http:///nas",
    "http:////nas/x",
    "http://\\nas/",
    "https:\\/nas",
    "http://",
    "http:",
    "http:/",
    "http:?x",
    "http:#x",
    "  http://nas/  ",
    "\thttp://n\na\rs/p\ta\nth",
    "\x01http://nas/\x1f",
    "http://nas/ x",
    // User info.
    "http://user:pass@nas/",
    "http://user:@nas/",
    "http://:pass@nas/",
    "http://:@nas/",
    "http://@nas/",
    "http://user@nas:8080/",
    "http://a:b:c@nas/",
    "http://a@b@c@nas/",
    "http://a%40b@nas/",
    "http://us er:pa ss@nas/",
    "http://ü:ß@nas/",
    "http://a:b@/",
    "http://a@:80/",
    "http://[::1]@nas/",
    "http://user:pass@/x",
    "foo://user:pass@h/",
    "foo://@h/",
    "foo://a:b@/",
    // IPv4 forms.
    "http://192.168.1.10/",
    "http://192.168.001.10/",
    "http://0300.0250.1.012/",
    "http://0xc0.0xa8.1.10/",
    "http://0XC0A8010A/",
    "http://3232235786/",
    "http://127.1/",
    "http://127.0.1/",
    "http://0x7f.1/",
    "http://0/",
    "http://0x/",
    "http://00/",
    "http://1.2.3.4./",
    "http://1.2.3.4../",
    "http://1.2.3.4.5/",
    "http://256.0.0.1/",
    "http://1.256/",
    "http://1.65536/",
    "http://1.2.65536/",
    "http://4294967295/",
    "http://4294967296/",
    "http://0x100000000/",
    "http://09/",
    "http://08.1/",
    "http://1.2.3.0x/",
    "http://0x.0x.0x.0x/",
    "http://1.2.3.4x/",
    "http://x.1.2.3.4/",
    "http://nas.1/",
    "http://1.nas/",
    "http://nas.0x1/",
    "http://nas.0xg/",
    "http://999999999999999999999/",
    "foo://127.1/",
    "foo://0x7f.1/",
    // IPv6 forms.
    "http://[::1]/",
    "http://[::]/",
    "http://[0:0:0:0:0:0:0:1]/",
    "http://[FE80::1]:8080/",
    "http://[fe80::1%25eth0]/",
    "http://[fe80::1%eth0]/",
    "http://[::ffff:192.168.1.10]/",
    "http://[::192.168.1.10]/",
    "http://[1:2:3:4:5:6:7:8]/",
    "http://[1:2:3:4:5:6:7::]/",
    "http://[::2:3:4:5:6:7:8]/",
    "http://[1:0:0:2:0:0:0:3]/",
    "http://[1:0:0:0:2:0:0:3]/",
    "http://[1::2::3]/",
    "http://[1:2:3:4:5:6:7:8:9]/",
    "http://[12345::]/",
    "http://[::1.2.3]/",
    "http://[::1.2.3.4.5]/",
    "http://[::01.2.3.4]/",
    "http://[::256.1.1.1]/",
    "http://[1:2:3:4:5:6:1.2.3.4]/",
    "http://[1:2:3:4:5:6:7:1.2.3.4]/",
    "http://[:1::]/",
    "http://[1:]/",
    "http://[::1/",
    "http://::1]/",
    "http://[::1]x/",
    "http://[::1]:/",
    "http://[]/",
    "http://[ ::1]/",
    "http://[::1]:65536/",
    "foo://[::1]/",
    "foo://[::1/",
    "file://[::1]/x",
    // Host names: IDNA, percent-decoding, forbidden code points.
    "http://büro.example/",
    "http://BÜRO.example/",
    "http://xn--bro-hoa.example/",
    "http://XN--BRO-HOA.example/",
    "http://faß.de/",
    "http://straße.de/",
    "http://ⓝⓐⓢ.lan/",
    "http://ＮＡＳ．lan/",
    "http://nas。lan/",
    "http://日本語.jp/",
    "http://مثال.إختبار/",
    "http://a\u200cb/",
    "http://a\u200db/",
    "http://\u00ad/",
    "http://a\u00adb/",
    "http://%C3%BC/",
    "http://%c3%bc.lan/",
    "http://n%41s.lan/",
    "http://nas%2elan/",
    "http://nas%2Flan/",
    "http://%zz/",
    "http://%/",
    "http://n%25s/",
    "http://n%00s/",
    "http://%ff/",
    "http://xn--/",
    "http://xn--a/",
    "http://xn--zca/",
    "http://xn--ls8h/",
    "http://a.xn--nxa/",
    "http://nas_1.lan/",
    "http://-nas-.lan/",
    "http://ab--cd.lan/",
    "http://nas..lan/",
    "http://.nas/",
    "http://nas./",
    "http://../",
    "http://nas*x/",
    "http://nas$x/",
    "http://nas!x/",
    "http://n\"s/",
    "http://n`s/",
    "http://n{s/",
    "http://n}s/",
    "http://n<s/",
    "http://n>s/",
    "http://n^s/",
    "http://n|s/",
    "http://n s/",
    "http://n%20s/",
    "http://n'x/",
    "http://n~x/",
    "http://n=x/",
    "http://n;x/",
    "http://n,x/",
    "http://n+x/",
    "http://n&x/",
    "http://n(x)/",
    "http://\u0000/",
    "http://a\u007fb/",
    "http://a\u0080b/",
    "http://a\ufffdb/",
    "http://\U0001F600.lan/",
    "http://localhost/",
    "http://LOCALHOST/",
    "foo://b%C3%BCro/",
    "foo://büro/",
    "foo://n s/",
    "foo://n%20s/",
    "foo://n<s/",
    "foo://n^s/",
    "foo://n%zz/",
    "foo://N.LAN/",
    "foo://n\u007fs/",
    // Paths.
    "http://nas/a/./b/../c",
    "http://nas/a/.",
    "http://nas/a/..",
    "http://nas/..",
    "http://nas/../../x",
    "http://nas/a/%2e/b",
    "http://nas/a/%2E%2e/b",
    "http://nas/a/.%2e",
    "http://nas/a/%2e./b",
    "http://nas/a/..%2f/b",
    "http://nas/a//b",
    "http://nas//",
    "http://nas/a?b/../c",
    "http://nas/ä/ö",
    "http://nas/%zz",
    "http://nas/%",
    "http://nas/a b",
    "http://nas/\"<>`{}^|",
    "http://nas/[]@:;=$&+,!'()*~",
    "http://nas/a\\b\\..\\c",
    "foo://nas/a\\b",
    "foo://nas/a/../b",
    "foo://nas/..",
    "foo://nas",
    "foo://nas?x",
    "foo://nas#x",
    "foo:/a/../b",
    "foo:/.//a",
    "foo://///a",
    "foo:////a",
    "foo:/a//b",
    "foo:/..//x",
    // Query and fragment.
    "http://nas/?",
    "http://nas/#",
    "http://nas/?#",
    "http://nas/?a b",
    "http://nas/?'",
    "http://nas/?\"<>`{}^|",
    "http://nas/?ä#ä",
    "http://nas/#a b\"<>`",
    "http://nas/#a#b",
    "http://nas/?a?b",
    "http://nas/?%zz",
    "foo://nas/?'",
    "foo://nas/?a b#c d",
    "http://nas/#\u0000",
    "http://nas/?\u0001",
    // Opaque paths and other schemes.
    "mailto:user@example.com",
    "mailto:User Name <u@x>",
    "data:text/plain,a b",
    "data:,x?y#z",
    "javascript:alert(1)",
    "urn:uuid:6f9619ff-8b86-d011-b42d-00c04fc964ff",
    "tel:+1 555",
    "foo:a b ?q",
    "foo:a b #f",
    "foo:a  ",
    "foo:a %",
    "foo:ä",
    "foo:",
    "foo:?q",
    "foo:#f",
    "sc:\\../",
    "blob:https://nas:443/x",
    "blob:http://nas/x",
    "blob:ftp://nas/x",
    "blob:foo://nas/x",
    "blob:blob:https://nas/x",
    "blob:bad",
    "a1+-.b:x",
    "1a:x",
    "a_b:x",
    "ä:x",
    "+a:x",
    // File URLs.
    "file:///C:/x",
    "file:///C|/x",
    "file:/C|/x",
    "file:C|/x",
    "file:c:\\x\\..\\..",
    "file://localhost/etc",
    "file://LOCALHOST/etc",
    "file://nas/share/x",
    "file://nas:80/x",
    "file://C:/x",
    "file://c|/x",
    "file:///./C:/x",
    "file:///C:/../..",
    "file:///C:/..",
    "file:",
    "file:/",
    "file://",
    "file:///",
    "file:?q",
    "file:#f",
    "file:x",
    "file://[::1]/",
    "file://127.1/",
    "file://büro/",
    "file://%41/",
    "file:////x",
    "file:/\\x",
    "file:\\\\nas\\x",
    "file://nas/C:/x",
    "file:..",
    "file:.",
    // Relative references (meaningful with a base).
    "",
    "x",
    "./x",
    "../x",
    "../../../x",
    "/x",
    "//nas2/x",
    "///x",
    "////x",
    "?q",
    "#f",
    "?",
    "#",
    ".",
    "..",
    "/.",
    "/..",
    "\\x",
    "\\\\nas2\\x",
    "x?q#f",
    "C:/x",
    "C|",
    "/C:/x",
    "//C:/x",
    ":x",
    "::",
    "http:x",
    "https:x",
    "file:y",
    "foo:y",
    "a:",
    "x:y/z",
};

const char* const kBases[] = {
    nullptr,
    "http://user:pw@nas.lan:8080/a/b/c?q=1#f",
    "file:///C:/dir/f.txt",
    "file://nas/share/dir/",
    "foo://h/p/q",
    "mailto:a@b",
};

// Deterministic generator of host, port and path mutations: a fixed seed and only the raw
// engine output, whose sequence the standard fixes.
class Generator {
  public:
    explicit Generator(std::uint32_t seed) : rng_(seed) {}

    std::string input() {
        std::string out = pick(kSchemes);
        if (chance(8)) out += pick(kUserinfo);
        out += host();
        if (chance(3)) out += ":" + pick(kPorts);
        const int segments = static_cast<int>(below(4));
        for (int i = 0; i < segments; ++i) out += pick(kSeparators) + pick(kSegments);
        if (chance(4)) out += "?" + pick(kSegments);
        if (chance(5)) out += "#" + pick(kSegments);
        if (chance(4)) mutate(out);
        return out;
    }

    std::optional<std::string> base() {
        if (chance(3)) return std::nullopt;
        const auto* b = kBases[1 + below(std::size(kBases) - 1)];
        return std::string(b);
    }

  private:
    std::uint32_t below(std::size_t n) { return static_cast<std::uint32_t>(rng_() % n); }
    bool chance(int one_in) { return below(static_cast<std::size_t>(one_in)) == 0; }
    template <std::size_t N>
    std::string pick(const char* const (&items)[N]) {
        return items[below(N)];
    }

    std::string host() {
        switch (below(5)) {
            case 0: {  // dotted numbers of every radix
                std::string h;
                const int parts = 1 + static_cast<int>(below(5));
                for (int i = 0; i < parts; ++i) {
                    if (i > 0) h += '.';
                    h += pick(kNumbers);
                }
                if (chance(6)) h += '.';
                return h;
            }
            case 1: {  // IPv6 groups with an optional "::" and dotted tail
                std::string h = "[";
                const int groups = static_cast<int>(below(9));
                const int compress_at = chance(2) ? static_cast<int>(below(9)) : -1;
                for (int i = 0; i < groups; ++i) {
                    if (i == compress_at)
                        h += "::";
                    else if (i > 0)
                        h += ':';
                    h += pick(kGroups);
                }
                if (compress_at >= groups) h += "::";
                if (chance(4)) h += (h.back() == ':' ? "" : ":") + std::string("1.2.3.4");
                return h + "]";
            }
            default: {  // labels, some Unicode, some percent-encoded
                std::string h;
                const int labels = 1 + static_cast<int>(below(3));
                for (int i = 0; i < labels; ++i) {
                    if (i > 0) h += '.';
                    h += pick(kLabels);
                }
                return h;
            }
        }
    }

    // Inserts, deletes or replaces whole pieces so that the text stays valid UTF-8.
    void mutate(std::string& s) {
        const int edits = 1 + static_cast<int>(below(3));
        for (int i = 0; i < edits; ++i) {
            std::size_t at = below(s.size() + 1);
            while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) ++at;
            const auto op = below(3);
            if (op == 0 || at == s.size()) {
                s.insert(at, pick(kPieces));
            } else {
                std::size_t end = at + 1;
                while (end < s.size() && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) {
                    ++end;
                }
                s.replace(at, end - at, op == 1 ? std::string() : pick(kPieces));
            }
        }
    }

    static constexpr const char* kSchemes[] = {
        "http://", "https://", "ws://",     "wss://",   "ftp://", "file://", "foo://", "http:",
        "https:/", "HTTP://",  "http:\\\\", "file:///", "",       "//",      "/",      "sc:"};
    static constexpr const char* kUserinfo[] = {"u@", "u:p@",   ":p@",  "u:@",
                                                "@",  "a b:c@", "a@b@", "ü:%41@"};
    static constexpr const char* kPorts[] = {"",      "0",     "80",    "443",         "21", "8080",
                                             "08080", "65535", "65536", "99999999999", "x",  "8 0"};
    static constexpr const char* kNumbers[] = {
        "0",   "1",   "7",     "08",       "010",        "0x",         "0x7f", "0XFF",
        "255", "256", "65535", "16777216", "4294967295", "4294967296", "192",  "168",
        "1e",  "00",  "0x0g",  ""};
    static constexpr const char* kGroups[] = {"0",     "1",   "ffff", "FFFF", "abcd", "12345",
                                              "00000", "db8", "fe80", "g",    ""};
    static constexpr const char* kLabels[] = {
        "nas",          "NAS",         "lan", "example", "büro", "BÜRO",  "straße",    "日本",
        "ＮＡＳ",       "xn--bro-hoa", "a-b", "-a",      "a-",   "ab--c", "n%41s",     "%C3%BC",
        "%zz",          "a_b",         "1",   "0x1",     "09",   "",      "localhost", "a\u200cb",
        "\u0661\u0662", "א",           "ⓐ",   "a*b",     "a<b",  "a%25b", "ﬁ",         "Ⅻ"};
    static constexpr const char* kSeparators[] = {"/", "/", "\\", "//"};
    static constexpr const char* kSegments[] = {
        "a", "b.txt", ".", "..", "%2e", "%2E%2e", ".%2e",    "a b", "ä", "%zz",    "C:", "c|",
        "?", "#",     "'", "\"", "<>",  "^`{}",   "x=1&y=2", "",    "%", "a/../b", "\t", "\u00a0"};
    static constexpr const char* kPieces[] = {
        ":",    "/",      "\\",     "?", "#",  "@", "[",  "]",  "%",   "%2e",
        "%41",  ".",      "..",     " ", "\t", "ü", "ß",  "0x", "1",   "9",
        "xn--", "\u200d", "\u3002", "|", "^",  "'", "\"", "a",  ":80", "[::1]"};

    std::mt19937 rng_;
};

std::vector<DifferentialCase> build_corpus() {
    std::vector<DifferentialCase> corpus;
    for (const char* base : kBases) {
        for (const char* input : kInputs) {
            corpus.push_back({input, base ? std::optional<std::string>(base) : std::nullopt});
        }
    }
    Generator gen(20240611);
    for (int i = 0; i < 8000; ++i) {
        auto input = gen.input();
        corpus.push_back({std::move(input), gen.base()});
    }
    return corpus;
}

}  // namespace

TEST(UrlNodeDifferential, EveryComponentMatchesNode) {
    ASSERT_EQ(std::system("command -v node >/dev/null 2>&1"), 0)
        << "node is not installed; run 'make deps' to install nodejs for this test";

    const auto corpus = build_corpus();
    const std::string stem =
        std::string(KARVO_BINARY_DIR) + "/url_corpus_" + std::to_string(::getpid());
    const std::string corpus_path = stem + ".json";
    const std::string result_path = stem + ".out.json";
    {
        nlohmann::json cases = nlohmann::json::array();
        for (const auto& c : corpus) {
            cases.push_back({c.input, c.base ? nlohmann::json(*c.base) : nlohmann::json()});
        }
        std::ofstream out(corpus_path, std::ios::binary);
        out << cases.dump();
        ASSERT_TRUE(out.good()) << corpus_path;
    }
    const std::string command = "node '" + std::string(KARVO_SOURCE_DIR) +
                                "/tests/core/url/url_components.js' '" + corpus_path + "' '" +
                                result_path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    nlohmann::json results;
    {
        std::ifstream in(result_path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        results = nlohmann::json::parse(text.str(), nullptr, false);
    }
    std::remove(corpus_path.c_str());
    std::remove(result_path.c_str());
    ASSERT_TRUE(results.is_array());
    ASSERT_EQ(results.size(), corpus.size());

    int differences = 0;
    int refused = 0;
    std::map<std::string_view, int> explained;
    for (std::size_t i = 0; i < corpus.size(); ++i) {
        const auto& c = corpus[i];
        const auto ours = our_components(c);
        const auto& theirs = results[i];
        std::string diff;
        if (theirs.is_null() != !ours.has_value()) {
            diff = ours ? "Node refuses, we give " + (*ours)[0]
                        : "we refuse, Node gives " + theirs[0].get<std::string>();
        } else if (ours) {
            for (std::size_t k = 0; k < ours->size(); ++k) {
                const auto node_value = theirs[k].get<std::string>();
                if ((*ours)[k] != node_value) {
                    diff += std::string(kComponentNames[k]) + ": ours '" + (*ours)[k] + "' Node '" +
                            node_value + "' ";
                }
            }
        }
        if (!ours) ++refused;
        if (diff.empty()) continue;
        if (const auto reason = known_node_deviation(c, ours, theirs)) {
            ++explained[*reason];
            continue;
        }
        if (++differences <= 40) {
            ADD_FAILURE() << "input '" << c.input << "' base '" << c.base.value_or("(none)")
                          << "': " << diff;
        }
    }
    EXPECT_EQ(differences, 0) << "of " << corpus.size() << " cases";
    std::cout << corpus.size() << " cases, " << refused << " refused by us\n";
    for (const auto& [reason, count] : explained) std::cout << count << " x " << reason << "\n";
}
