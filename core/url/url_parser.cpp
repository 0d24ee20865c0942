/*
 * Implements the URL standard's basic URL parser as one pass over the cleaned input. Each round
 * reads one byte, or kEof once past the end, and the current state decides what to do with it. A
 * state reads a byte again by stepping p back, and the scheme state can restart the whole input as
 * relative by setting p to -1. The shared buffer collects the scheme, user info, host, port or
 * current path segment until it is committed to the UrlRecord. A base URL, when given, supplies
 * scheme, host, path and query to the relative and file states, and hosts go through parse_host.
 */
#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>

#include "core/base/ascii.hpp"
#include "core/url/percent_encoding.hpp"
#include "core/url/url.hpp"

namespace karvo::core {
namespace {

// Real bytes are read through unsigned char as 0..255, so -1 never matches input.
constexpr int kEof = -1;

enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

using ascii::is_alpha;
using ascii::is_digit;
using ascii::to_lower;

// Leading and trailing C0 controls and spaces go, tabs and newlines anywhere go, and invalid
// UTF-8 becomes U+FFFD so that every later step sees well-formed text.
std::string clean_input(std::string_view raw) {
    // Bytes up to 0x20 are the C0 controls and space.
    std::size_t begin = 0, end = raw.size();
    while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
    while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
    raw = raw.substr(begin, end - begin);
    std::string out;
    out.reserve(raw.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(raw.data());
    const auto n = static_cast<std::int64_t>(raw.size());
    for (std::int64_t i = 0; i < n;) {
        const char c = raw[static_cast<std::size_t>(i)];
        if (static_cast<unsigned char>(c) < 0x80) {
            // Tab, LF and CR are dropped anywhere, even inside a host or a path.
            if (c != '\t' && c != '\n' && c != '\r') out += c;
            ++i;
            continue;
        }
        // U8_NEXT takes an int32 index; step through long inputs a window at a time.
        const std::int64_t start = i;
        // A UTF-8 sequence is at most four bytes long, so an eight-byte window always holds a
        // whole one.
        const auto window = static_cast<int32_t>(std::min<std::int64_t>(n - start, 8));
        int32_t j = 0;
        UChar32 cp;
        U8_NEXT(bytes + start, j, window, cp);
        // On an ill-formed sequence U8_NEXT gives a negative code point and still moves j past at
        // least one byte, so the loop always advances. Those bytes become the three-byte UTF-8
        // encoding of U+FFFD.
        if (cp < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(raw.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(j)));
        }
        i = start + j;
    }
    return out;
}

// Both "C:" and "c|" count; the normalized form needs ':'.
bool is_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
    return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
    if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
    if (s.size() == 2) return true;
    const char c = s[2];
    return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    }
    return true;
}

// Percent-encoded dots count as dots in any case: "%2E" and ".%2e" are dot segments.
bool is_single_dot(std::string_view s) {
    return s == "." || equals_ignoring_case(s, "%2e");
}

bool is_double_dot(std::string_view s) {
    return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
           equals_ignoring_case(s, "%2e%2e");
}

// An opaque path is replaced by an empty list before the list is handed out.
PathSegments& segments(UrlRecord& url) {
    if (!std::holds_alternative<PathSegments>(url.path)) url.path = PathSegments{};
    return std::get<PathSegments>(url.path);
}

void shorten_path(UrlRecord& url) {
    auto& path = segments(url);
    if (url.scheme == "file" && path.size() == 1 &&
        is_normalized_windows_drive_letter(path.front())) {
        return;
    }
    if (!path.empty()) path.pop_back();
}

void append_encoded(std::string& out, int c, EncodeSet set) {
    const char byte = static_cast<char>(c);
    append_percent_encoded(out, std::string_view(&byte, 1), set);
}

}  // namespace

std::expected<Url, UrlError> parse_url(std::string_view raw, const Url* base_url) {
    const std::string in = clean_input(raw);
    const std::string_view input = in;
    // The base is only read through its record.
    const UrlRecord* base = base_url != nullptr ? &base_url->record() : nullptr;
    const auto n = static_cast<std::ptrdiff_t>(input.size());

    UrlRecord url;
    url.path = PathSegments{};
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;

    // Looks one byte past p without reading beyond the input.
    auto next_is = [&](std::ptrdiff_t p, char expected) {
        return p + 1 < n && input[static_cast<std::size_t>(p + 1)] == expected;
    };
    // The unread input from p on, empty at or past the end.
    auto rest = [&](std::ptrdiff_t p) {
        return p < n ? input.substr(static_cast<std::size_t>(p)) : std::string_view();
    };

    // p runs one past the last byte so that a state sees kEof. A state that steps p back at kEof
    // brings p below n again, so kEof is handled once more by the next state before the loop
    // stops.
    for (std::ptrdiff_t p = 0;; ++p) {
        const int c =
            p >= 0 && p < n ? static_cast<unsigned char>(input[static_cast<std::size_t>(p)]) : kEof;
        // Computed every round, because the scheme is set mid-parse, either by the scheme state or
        // from the base.
        const bool special = is_special_scheme(url.scheme);
        const bool slash = c == '/' || (special && c == '\\');
        switch (state) {
            case State::SchemeStart:
                if (is_alpha(c)) {
                    buffer += to_lower(c);
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    --p;
                }
                break;

            case State::Scheme:
                if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
                    buffer += to_lower(c);
                } else if (c == ':') {
                    url.scheme = std::move(buffer);
                    buffer.clear();
                    const bool now_special = is_special_scheme(url.scheme);
                    if (url.scheme == "file") {
                        state = State::File;
                    } else if (now_special && base != nullptr && base->scheme == url.scheme) {
                        state = State::SpecialRelativeOrAuthority;
                    } else if (now_special) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (next_is(p, '/')) {
                        state = State::PathOrAuthority;
                        ++p;
                    } else {
                        url.path = OpaquePath{};
                        state = State::OpaquePath;
                    }
                } else {
                    // Not a scheme after all: read the whole input again as relative.
                    buffer.clear();
                    state = State::NoScheme;
                    // With p at -1 the next round reads byte 0, and the end check cannot stop the
                    // loop even when this happened at kEof.
                    p = -1;
                }
                break;

            case State::NoScheme: {
                const bool base_opaque =
                    base != nullptr && std::holds_alternative<OpaquePath>(base->path);
                // Without a base, or with an opaque base and anything but a fragment, relative
                // input cannot resolve. "#x" against "mailto:a" keeps that path and query and
                // takes the new fragment.
                if (base == nullptr || (base_opaque && c != '#')) {
                    return std::unexpected(UrlError::MissingScheme);
                }
                if (base_opaque) {
                    url.scheme = base->scheme;
                    url.path = base->path;
                    url.query = base->query;
                    url.fragment = std::string();
                    state = State::Fragment;
                } else {
                    state = base->scheme == "file" ? State::File : State::Relative;
                    --p;
                }
                break;
            }

            case State::SpecialRelativeOrAuthority:
                // Against a same-scheme base, "//" starts an authority; anything else is resolved
                // relative to the base.
                if (c == '/' && next_is(p, '/')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                    ++p;
                } else {
                    state = State::Relative;
                    --p;
                }
                break;

            case State::PathOrAuthority:
                // The first '/' was consumed in the scheme state, so a second one makes "//" and
                // an authority.
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p;
                }
                break;

            case State::Relative:
                url.scheme = base->scheme;
                // A leading slash replaces the base's path. Otherwise the URL starts as a copy of
                // the base, without the base's fragment.
                if (c == '/' || (is_special_scheme(url.scheme) && c == '\\')) {
                    state = State::RelativeSlash;
                } else {
                    url.username = base->username;
                    url.password = base->password;
                    url.host = base->host;
                    url.port = base->port;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = std::string();
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = std::string();
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        shorten_path(url);
                        state = State::Path;
                        --p;
                    }
                }
                break;

            case State::RelativeSlash:
                if (special && (c == '/' || c == '\\')) {
                    state = State::SpecialAuthorityIgnoreSlashes;
                } else if (c == '/') {
                    state = State::Authority;
                } else {
                    url.username = base->username;
                    url.password = base->password;
                    url.host = base->host;
                    url.port = base->port;
                    state = State::Path;
                    --p;
                }
                break;

            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && next_is(p, '/')) {
                    ++p;
                } else {
                    --p;
                }
                break;

            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --p;
                }
                break;

            case State::Authority:
                if (c == '@') {
                    // Each '@' closes another piece of user info, and an earlier '@' then belongs
                    // to it as "%40". The first ':' across all pieces splits name from password,
                    // and later ones are encoded: "a:b@c@h" gives user "a", password "b%40c" and
                    // host "h".
                    if (at_sign_seen) buffer.insert(0, "%40");
                    at_sign_seen = true;
                    for (char b : buffer) {
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        append_encoded(password_token_seen ? url.password : url.username,
                                       static_cast<unsigned char>(b), EncodeSet::Userinfo);
                    }
                    buffer.clear();
                } else if (c == kEof || slash || c == '?' || c == '#') {
                    if (at_sign_seen && buffer.empty()) {
                        return std::unexpected(UrlError::HostMissing);
                    }
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::Host:
                // Colons inside "[...]" belong to an IPv6 address, not to a port.
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return std::unexpected(UrlError::HostMissing);
                    auto host = parse_host(buffer, !special);
                    if (!host) return std::unexpected(host.error());
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::Port;
                } else if (c == kEof || slash || c == '?' || c == '#') {
                    --p;
                    // A special URL needs a non-empty host; a non-special one hands even an empty
                    // buffer to parse_host.
                    if (special && buffer.empty()) return std::unexpected(UrlError::HostMissing);
                    auto host = parse_host(buffer, !special);
                    if (!host) return std::unexpected(host.error());
                    url.host = std::move(*host);
                    buffer.clear();
                    state = State::PathStart;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer += static_cast<char>(c);
                }
                break;

            case State::Port:
                if (is_digit(c)) {
                    buffer += static_cast<char>(c);
                } else if (c == kEof || slash || c == '?' || c == '#') {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (char d : buffer) {
                            port = port * 10 + static_cast<std::uint32_t>(d - '0');
                            // Checking after every digit keeps the value within uint32, at most
                            // 65535 * 10 + 9 before it fails. "65536" fails, while "080" is 80.
                            if (port > 65535) return std::unexpected(UrlError::PortOutOfRange);
                        }
                        const auto value = static_cast<std::uint16_t>(port);
                        if (default_port(url.scheme) == value) {
                            url.port.reset();
                        } else {
                            url.port = value;
                        }
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --p;
                } else {
                    return std::unexpected(UrlError::InvalidPort);
                }
                break;

            case State::File:
                url.scheme = "file";
                // A file URL always has a host, the empty one to begin with.
                url.host = EmptyHost{};
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else if (base != nullptr && base->scheme == "file") {
                    url.host = base->host;
                    url.path = base->path;
                    url.query = base->query;
                    if (c == '?') {
                        url.query = std::string();
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = std::string();
                        state = State::Fragment;
                    } else if (c != kEof) {
                        url.query.reset();
                        if (!starts_with_windows_drive_letter(rest(p))) {
                            shorten_path(url);
                        } else {
                            url.path = PathSegments{};
                        }
                        state = State::Path;
                        --p;
                    }
                } else {
                    // Without a file base the input is a path from its first byte, so "file:x"
                    // gives path "/x".
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    if (base != nullptr && base->scheme == "file") {
                        url.host = base->host;
                        const auto* base_path = std::get_if<PathSegments>(&base->path);
                        if (!starts_with_windows_drive_letter(rest(p)) && base_path != nullptr &&
                            !base_path->empty() &&
                            is_normalized_windows_drive_letter(base_path->front())) {
                            segments(url).push_back(base_path->front());
                        }
                    }
                    state = State::Path;
                    --p;
                }
                break;

            case State::FileHost:
                if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (is_windows_drive_letter(buffer)) {
                        // "file://C:/x": the drive letter is the first path segment; the
                        // buffer carries it into the path state.
                        state = State::Path;
                    } else if (buffer.empty()) {
                        url.host = EmptyHost{};
                        state = State::PathStart;
                    } else {
                        auto host = parse_host(buffer, false);
                        if (!host) return std::unexpected(host.error());
                        const auto* domain = std::get_if<DomainHost>(&*host);
                        if (domain != nullptr && domain->name == "localhost") {
                            url.host = EmptyHost{};
                        } else {
                            url.host = std::move(*host);
                        }
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer += static_cast<char>(c);
                }
                break;

            case State::PathStart:
                // A special path always starts with one slash or backslash, consumed here; any
                // other byte is read again as the path's first.
                if (special) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --p;
                } else if (c == '?') {
                    url.query = std::string();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = std::string();
                    state = State::Fragment;
                } else if (c != kEof) {
                    state = State::Path;
                    if (c != '/') --p;
                }
                break;

            case State::Path:
                if (c == kEof || slash || c == '?' || c == '#') {
                    auto& path = segments(url);
                    // For dot segments, ".." pops the last segment and "." adds nothing. Either
                    // one that ends the path without a following slash leaves an empty segment, so
                    // the trailing '/' stays: "/a/b/.." gives "/a/".
                    if (is_double_dot(buffer)) {
                        shorten_path(url);
                        if (!slash) path.emplace_back();
                    } else if (is_single_dot(buffer)) {
                        if (!slash) path.emplace_back();
                    } else {
                        // Only the first segment of a file path has "c|" turned into "c:".
                        if (url.scheme == "file" && path.empty() &&
                            is_windows_drive_letter(buffer)) {
                            buffer[1] = ':';
                        }
                        path.push_back(std::move(buffer));
                    }
                    buffer.clear();
                    if (c == '?') {
                        url.query = std::string();
                        state = State::Query;
                    } else if (c == '#') {
                        url.fragment = std::string();
                        state = State::Fragment;
                    }
                } else {
                    // Bytes are encoded as they arrive, a space as "%20". '%' is not in the path
                    // set, so a typed "%2e" reaches the dot checks unchanged.
                    append_encoded(buffer, c, EncodeSet::Path);
                }
                break;

            case State::OpaquePath: {
                auto& text = std::get<OpaquePath>(url.path).text;
                if (c == '?') {
                    url.query = std::string();
                    state = State::Query;
                } else if (c == '#') {
                    url.fragment = std::string();
                    state = State::Fragment;
                } else if (c == ' ') {
                    // A space before the query or fragment is encoded so that the path never
                    // ends in a space that a later serialisation would lose.
                    text += next_is(p, '?') || next_is(p, '#') ? "%20" : " ";
                } else if (c != kEof) {
                    // An opaque path encodes only controls and non-ASCII bytes.
                    append_encoded(text, c, EncodeSet::C0Control);
                }
                break;
            }

            case State::Query:
                if (c == '#') {
                    url.fragment = std::string();
                    state = State::Fragment;
                } else if (c != kEof) {
                    // Special URLs also encode the apostrophe in the query.
                    append_encoded(*url.query, c,
                                   special ? EncodeSet::SpecialQuery : EncodeSet::Query);
                }
                break;

            case State::Fragment:
                // Everything up to the end belongs to the fragment, a later '#' included.
                if (c != kEof) append_encoded(*url.fragment, c, EncodeSet::Fragment);
                break;
        }
        if (p >= n) break;
    }
    return Url(std::move(url));
}

}  // namespace karvo::core
