#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "src/candidates/candidate.hpp"
#include "src/fetch/fetch_types.hpp"

namespace karvo {

// What one fetched page looks like, for telling whether two endpoints are one service.
struct PageSignature {
    std::string final_url;
    std::vector<std::string> icons;  // absolute, byte-sorted, no duplicates
    std::optional<std::string> title;
    std::optional<std::string> server;
    std::unordered_set<std::uint64_t> shingles;
    std::uint16_t status = 0;
};

PageSignature page_signature(const FetchResponse& page);

// The body's tokens: lower-cased words of ASCII letters, digits, '-' and '_' that pass
// keep_token, and every other Alphabetic character from U+00AA up as a token of its own.
std::vector<std::string> page_tokens(std::string_view body);
bool keep_token(std::string_view word);
// SipHash-1-3 (keys 0) over the run length as u64 LE, then each token and a 0xFF byte.
std::uint64_t shingle_hash(std::span<const std::string> run);
std::unordered_set<std::uint64_t> token_shingles(const std::vector<std::string>& tokens);

// The URL's serialisation when it parses as an absolute URL, else the text; trailing '/'
// removed.
std::string normalize_page_url(std::string_view text);

struct SimilarPair {
    std::int64_t a = 0;
    std::int64_t b = 0;
    int score = 0;
    bool same = false;
    std::vector<std::string> reasons;
};

// Every pair of candidates of one host (MAC, else address) that both have a signature, in
// list order.
std::vector<SimilarPair> similar_pairs(const std::vector<Candidate>& candidates,
                                       const std::map<std::int64_t, PageSignature>& signatures);

JsonRecord similar_pair_json(const SimilarPair& pair);

}  // namespace karvo
