#include "core/resolve/resolve_query.hpp"

#include <unicode/utf8.h>

#include <cstdint>

#include "core/base/unicode.hpp"

namespace karvo::core {
namespace {

constexpr bool is_ascii_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The character starting at `i` and the index after it; ill-formed bytes decode as negative.
std::int32_t decode_at(std::string_view text, std::size_t& i) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t c = 0;
    U8_NEXT(s, i, text.size(), c);
    return c;
}

bool white_space_at(std::string_view text, std::size_t i) {
    const std::int32_t c = decode_at(text, i);
    return c >= 0 && is_white_space(static_cast<char32_t>(c));
}

// A word may end where the text ends, before white space, or where exactly one of the two
// characters around the end is an ASCII letter or digit ("ssh:22" splits, "sshd" does not).
// Multi-byte characters are never ASCII, so their lead or last byte answers for them.
bool ends_at_boundary(std::string_view rest, std::size_t end) {
    if (end >= rest.size()) return true;
    if (white_space_at(rest, end)) return true;
    return is_ascii_alnum(rest[end - 1]) != is_ascii_alnum(rest[end]);
}

}  // namespace

void score_query_word(std::string_view rest, std::string_view word, const QueryToken& candidate,
                      int priority, std::optional<QueryWordMatch>& best) {
    if (word.empty() || !rest.starts_with(word)) return;
    if (!ends_at_boundary(rest, word.size())) return;
    if (best && (word.size() < best->length ||
                 (word.size() == best->length && priority >= best->priority))) {
        return;
    }
    best = QueryWordMatch{candidate, word.size(), priority};
}

ResolveQuery parse_resolve_query(std::string_view raw, const ResolveVocabulary& locale) {
    ResolveQuery query;
    query.text = unicode_lowercase(trim_white_space(raw));
    const std::string_view text = query.text;

    std::size_t pos = 0;
    while (true) {
        while (pos < text.size() && white_space_at(text, pos)) decode_at(text, pos);
        if (pos >= text.size()) break;

        const std::string_view rest = text.substr(pos);
        std::optional<QueryWordMatch> best;
        for (std::string_view w : SCHEME_WORDS) {
            score_query_word(rest, w, SchemeToken{std::string(w)}, kSchemePriority, best);
        }
        for (const auto& [w, kind] : KIND_WORDS) {
            score_query_word(rest, w, KindToken{kind}, kKindPriority, best);
        }
        for (const auto& [w, kind] : locale.kind_words()) {
            score_query_word(rest, w, KindToken{kind}, kKindPriority, best);
        }
        for (const auto& [w, group] : locale.group_words()) {
            score_query_word(rest, w, GroupToken{group}, kGroupPriority, best);
        }
        for (const auto& [w, group] : GROUP_WORDS) {
            score_query_word(rest, w, GroupToken{group}, kGroupPriority, best);
        }

        if (best) {
            query.tokens.push_back(std::move(best->token));
            pos += best->length;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && !white_space_at(text, end)) decode_at(text, end);
        // Built in place: moving a temporary variant in makes g++ 12 warn of its other alternatives.
        query.tokens.emplace_back(std::in_place_type<WordToken>,
                                  std::string(text.substr(pos, end - pos)));
        pos = end;
    }
    return query;
}

}  // namespace karvo::core
