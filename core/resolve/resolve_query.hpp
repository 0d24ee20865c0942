#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/enums.hpp"
#include "core/resolve/query_words.hpp"

namespace karvo::core {

// A run of the query up to the next white space that must match a name.
struct WordToken {
    std::string text;
    friend bool operator==(const WordToken&, const WordToken&) = default;
};
struct KindToken {
    CapabilityKind kind;
    friend bool operator==(const KindToken&, const KindToken&) = default;
};
// One of SCHEME_WORDS, as listed there.
struct SchemeToken {
    std::string text;
    friend bool operator==(const SchemeToken&, const SchemeToken&) = default;
};
struct GroupToken {
    QueryGroup group;
    friend bool operator==(const GroupToken&, const GroupToken&) = default;
};

using QueryToken = std::variant<WordToken, KindToken, SchemeToken, GroupToken>;

struct ResolveQuery {
    std::string text;                // trimmed and lower-cased
    std::vector<QueryToken> tokens;  // in the order they stand in `text`
};

// The best vocabulary word found so far at one position of the query.
struct QueryWordMatch {
    QueryToken token;
    std::size_t length = 0;  // bytes of `text` the word covers
    int priority = 0;
};

// Tries one vocabulary word against `rest` (the query from the current position on) and keeps
// in `best` the better of it and what `best` held: a longer match wins, then a lower priority;
// an equal one never replaces the earlier.
void score_query_word(std::string_view rest, std::string_view word, const QueryToken& candidate,
                      int priority, std::optional<QueryWordMatch>& best);

// Splits a typed query into scheme, kind, group and word tokens, trying the built-in words and
// then the locale's. Never fails; white space only gives no tokens.
ResolveQuery parse_resolve_query(std::string_view raw, const ResolveVocabulary& locale);

}  // namespace karvo::core
