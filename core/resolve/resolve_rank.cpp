/*
 * Scores one capability candidate against a parsed query and turns it into a hit or nothing. A
 * first pass over the word tokens runs a cheap, ASCII-only, case-blind containment test, so
 * candidates that no typed word could match are dropped before any name is lowered. The second
 * pass requires every token to be satisfied: word tokens earn alias, name, prefix or substring
 * points against names lowered once per candidate, kind and group tokens compare the capability
 * kind, and scheme tokens need an endpoint under that scheme or its alias. Presence, recency and
 * use count are then added, and the 64-bit total is clamped into the 32-bit score of the hit.
 */
#include "core/resolve/resolve_rank.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/base/ascii.hpp"
#include "core/base/unicode.hpp"
#include "core/text/ascii.hpp"

namespace karvo::core {

// The pairs point both ways, so typing either spelling finds endpoints stored under the other;
// has_endpoint_for skips the alias comparison when the result is empty.
std::string_view scheme_alias(std::string_view scheme) {
    if (scheme == "cifs") return "smb";
    if (scheme == "smb") return "cifs";
    if (scheme == "vnc") return "rfb";
    if (scheme == "rfb") return "vnc";
    return {};
}

namespace {

// A word equal to a user name earns both exact bonuses, since user names are also in `names`: a
// word equal to the device name scores 1000 + 800 = 1800, while a word equal only to the
// capability's own name scores 800.
constexpr std::int64_t kExactAliasPoints = 1000;
constexpr std::int64_t kExactNamePoints = 800;
constexpr std::int64_t kPrefixPoints = 500;
constexpr std::int64_t kSubstringPoints = 300;
constexpr std::int64_t kKindPoints = 250;
constexpr std::int64_t kGroupPoints = 250;
// A matching scheme adds 700, plus the 250 kind points when the scheme implies the capability's
// kind: "ssh" on a remote shell with an ssh endpoint gives 950.
constexpr std::int64_t kProtocolPoints = 700;
// Frequency adds 2 points per use up to 20 uses: 3 uses give 6, and 35 uses are capped to 20 and
// give 40.
constexpr std::int64_t kFrequencyPerUse = 2;
constexpr std::uint32_t kFrequencyCap = 20;

// Absent subtracts, so an absent capability needs 200 more match points to tie a current one; the
// trailing return covers values outside the three enumerators.
std::int64_t presence_points(Presence p) {
    switch (p) {
        case Presence::Current:
            return 100;
        case Presence::Stale:
            return 20;
        case Presence::Absent:
            return -200;
    }
    return 0;
}

// Recency bands, each bound inclusive; a last use in the future falls in the first.
std::optional<std::int64_t> recency_points(Timestamp last_used, Timestamp now) {
    // Example: a last use two hours ago misses the hour band (7200 > 3600) and lands in the day
    // band for 40; past a week no recency reason is added at all.
    if (now <= last_used.plus_seconds(3600)) return 80;
    if (now <= last_used.plus_seconds(86400)) return 40;
    if (now <= last_used.plus_seconds(604800)) return 15;
    return std::nullopt;
}

// ASCII text (the common case) skips the round trip through ICU; the result is the same. Other
// names are lowered through ICU once per thread and kept, since every query lowers every name
// again; the table is emptied when it grows large.
std::string lower_name(std::string_view text) {
    if (ascii::is_ascii_text(text)) return ascii_lowercase(text);
    constexpr std::size_t kKeptNames = 1 << 16;
    thread_local std::unordered_map<std::string, std::string> lowered;
    const std::string key(text);
    if (const auto it = lowered.find(key); it != lowered.end()) return it->second;
    // The whole table is dropped once it holds 1 << 16 entries, bounding memory at the cost of
    // lowering names again afterwards.
    if (lowered.size() >= kKeptNames) lowered.clear();
    // Returns a copy of the stored lowering, so clearing the table later never affects results
    // already handed out.
    return lowered.emplace(key, unicode_lowercase(text)).first->second;
}

bool has_endpoint_for(const ResolveCandidate& c, std::string_view scheme) {
    const std::string_view alias = scheme_alias(scheme);
    return std::ranges::any_of(c.endpoints, [&](const Endpoint& e) {
        // Only the endpoint's scheme is lowered; the scheme argument is compared as given, which
        // matches because query text is already lower-cased.
        const std::string lower = ascii_lowercase(e.scheme);
        return lower == scheme || (!alias.empty() && lower == alias);
    });
}

// The names a word token is compared with, lower-cased once per candidate.
struct CandidateNames {
    std::vector<std::string> user;     // device name, then capability name
    std::vector<std::string> aliases;  // the entity's
    std::vector<std::string> names;    // own name, entity name, then the user names

    // User names go into both `user` and `names`, but aliases stay only in `aliases`, so an alias
    // can earn only an exact match, never prefix or substring points.
    explicit CandidateNames(const ResolveCandidate& c) {
        if (c.device_name) user.push_back(lower_name(*c.device_name));
        if (c.capability_name) user.push_back(lower_name(*c.capability_name));
        aliases.reserve(c.entity_aliases.size());
        for (const std::string& a : c.entity_aliases) aliases.push_back(lower_name(a));
        names.reserve(2 + user.size());
        names.push_back(lower_name(c.name));
        names.push_back(lower_name(c.entity_name));
        names.insert(names.end(), user.begin(), user.end());
    }
};

// Whether the word can match any of the candidate's names: false only when every name is ASCII
// and none holds the word, letter case aside. Every match of `score_word` is one of the
// lowered names equal to, starting with or holding the word, so false means no match; it
// saves lowering the names of the many candidates a typed word rules out.
bool word_may_match(std::string_view w, const ResolveCandidate& c) {
    const auto holds = [&](std::string_view text) {
        // ASCII folding cannot judge non-ASCII text, so such a name always counts as possibly
        // holding the word and is left for the full lowered comparison.
        if (!ascii::is_ascii_text(text)) return true;
        const auto lower = [](char x) { return x >= 'A' && x <= 'Z' ? char(x - 'A' + 'a') : x; };
        const auto it = std::search(text.begin(), text.end(), w.begin(), w.end(),
                                    [&](char a, char b) { return lower(a) == lower(b); });
        // With an empty word, std::search on an empty text returns end, which would read as "not
        // held"; the second test keeps an empty word matching every name.
        return it != text.end() || w.empty();
    };
    if (holds(c.name) || holds(c.entity_name)) return true;
    if (c.device_name && holds(*c.device_name)) return true;
    if (c.capability_name && holds(*c.capability_name)) return true;
    return std::ranges::any_of(c.entity_aliases, holds);
}

// The alias test and the name tiers are independent, but the name tiers exclude one another, so
// only the best of exact, prefix and substring is counted; returns whether any points were earned.
bool score_word(const std::string& w, const CandidateNames& n, std::int64_t& score,
                std::vector<MatchReason>& reasons) {
    bool earned = false;
    if (std::ranges::find(n.user, w) != n.user.end() ||
        std::ranges::find(n.aliases, w) != n.aliases.end()) {
        score += kExactAliasPoints;
        reasons.push_back(MatchReason::ExactAlias);
        earned = true;
    }
    if (std::ranges::find(n.names, w) != n.names.end()) {
        score += kExactNamePoints;
        reasons.push_back(MatchReason::ExactName);
        earned = true;
    } else if (std::ranges::any_of(n.names,
                                   [&](const std::string& s) { return s.starts_with(w); })) {
        score += kPrefixPoints;
        reasons.push_back(MatchReason::Prefix);
        earned = true;
    } else if (std::ranges::any_of(
                   n.names, [&](const std::string& s) { return s.find(w) != std::string::npos; })) {
        score += kSubstringPoints;
        reasons.push_back(MatchReason::Substring);
        earned = true;
    }
    return earned;
}

// Saturates instead of wrapping: a sum beyond the int32 maximum becomes that maximum.
std::int32_t clamp_score(std::int64_t score) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        score, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::optional<CapabilityKind> scheme_kind(std::string_view scheme) {
    if (scheme == "ssh" || scheme == "telnet") return CapabilityKind::RemoteShell;
    if (scheme == "vnc" || scheme == "rfb" || scheme == "rdp") return CapabilityKind::RemoteDesktop;
    // All comparisons are exact byte matches, so the scheme must already be lower case.
    constexpr std::string_view file_schemes[] = {"smb", "cifs", "nfs",    "ftp",
                                                 "afp", "sftp", "webdav", "webdavs"};
    if (std::ranges::find(file_schemes, scheme) != std::end(file_schemes)) {
        return CapabilityKind::FileAccess;
    }
    return std::nullopt;
}

std::optional<QueryGroup> kind_group(CapabilityKind kind) {
    switch (kind) {
        case CapabilityKind::Administration:
            return QueryGroup::Network;
        case CapabilityKind::FileAccess:
            return QueryGroup::Storage;
        case CapabilityKind::RemoteShell:
        case CapabilityKind::RemoteDesktop:
            return QueryGroup::Development;
        case CapabilityKind::MediaAccess:
        case CapabilityKind::MediaPlayback:
        case CapabilityKind::Printing:
        case CapabilityKind::Camera:
            return QueryGroup::Home;
        case CapabilityKind::Application:
        case CapabilityKind::Unknown:
            return std::nullopt;
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}

std::optional<ResolveHit> score_resolve_candidate(const ResolveQuery& query,
                                                  const ResolveCandidate& c, Timestamp now) {
    std::int64_t score = 0;
    std::vector<MatchReason> reasons;
    std::optional<CandidateNames> names;  // only word tokens need them
    // Word tokens are all screened before any scoring, so a candidate ruled out by a later word is
    // never lowered or scored.
    for (const QueryToken& token : query.tokens) {
        const auto* word = std::get_if<WordToken>(&token);
        if (word && !word_may_match(word->text, c)) return std::nullopt;
    }

    for (const QueryToken& token : query.tokens) {
        bool ok = false;
        if (const auto* word = std::get_if<WordToken>(&token)) {
            // Names are built on the first word token and reused for the rest; queries without
            // words never build them.
            if (!names) names.emplace(c);
            ok = score_word(word->text, *names, score, reasons);
        } else if (const auto* kind = std::get_if<KindToken>(&token)) {
            ok = c.kind == kind->kind;
            if (ok) {
                score += kKindPoints;
                reasons.push_back(MatchReason::Kind);
            }
        } else if (const auto* group = std::get_if<GroupToken>(&token)) {
            ok = kind_group(c.kind) == group->group;
            if (ok) {
                score += kGroupPoints;
                reasons.push_back(MatchReason::Group);
            }
        } else if (const auto* scheme = std::get_if<SchemeToken>(&token)) {
            ok = has_endpoint_for(c, scheme->text);
            if (ok) {
                score += kProtocolPoints;
                reasons.push_back(MatchReason::Protocol);
                // The kind bonus is added only after the endpoint test succeeds, so a scheme alone
                // never earns kind points without a matching endpoint.
                if (scheme_kind(scheme->text) == c.kind) {
                    score += kKindPoints;
                    reasons.push_back(MatchReason::Kind);
                }
            }
        }
        // Any unsatisfied token drops the candidate; with no tokens at all the loop adds nothing
        // and only presence and usage count.
        if (!ok) return std::nullopt;
    }

    score += presence_points(c.presence);
    // Presence is always recorded as a reason, even when its points are zero or negative.
    reasons.push_back(MatchReason::Presence);

    if (c.usage) {
        if (const auto points = recency_points(c.usage->last_used_at, now)) {
            score += *points;
            reasons.push_back(MatchReason::Recency);
        }
        // A usage record with zero uses may still earn recency points, but no frequency reason.
        if (c.usage->use_count != 0) {
            score += kFrequencyPerUse * std::min(c.usage->use_count, kFrequencyCap);
            reasons.push_back(MatchReason::Frequency);
        }
    }
    return ResolveHit{c.capability, c.entity, std::move(reasons), clamp_score(score)};
}

}  // namespace karvo::core
