#include <algorithm>

#include "src/candidates/page_signature.hpp"

namespace karvo {
namespace {

const std::string& host_key(const Candidate& c) {
    return c.host_mac ? *c.host_mac : c.address;
}

bool same_present(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return a && b && !a->empty() && *a == *b;
}

int content_score(const std::unordered_set<std::uint64_t>& a,
                  const std::unordered_set<std::uint64_t>& b) {
    if (a.empty() && b.empty()) return 100;
    const auto& small = a.size() <= b.size() ? a : b;
    const auto& large = a.size() <= b.size() ? b : a;
    const std::size_t common =
        std::ranges::count_if(small, [&](std::uint64_t h) { return large.contains(h); });
    const std::size_t all = a.size() + b.size() - common;
    return static_cast<int>(100 * common / all);
}

SimilarPair compare(const Candidate& a, const PageSignature& sa, const Candidate& b,
                    const PageSignature& sb) {
    SimilarPair pair;
    pair.a = a.id;
    pair.b = b.id;
    const std::string final_a = normalize_page_url(sa.final_url);
    const std::string final_b = normalize_page_url(sb.final_url);
    const bool redirect = final_a == normalize_page_url(candidate_url(b)) ||
                          final_b == normalize_page_url(candidate_url(a)) || final_a == final_b;
    const int score = content_score(sa.shingles, sb.shingles);
    const bool title = same_present(sa.title, sb.title);
    const bool server = same_present(sa.server, sb.server);
    const bool content = score >= 80;
    if (redirect) pair.reasons.emplace_back("redirect");
    if (title) pair.reasons.emplace_back("title");
    if (server) pair.reasons.emplace_back("server");
    if (content) pair.reasons.emplace_back("content");
    if (!sa.icons.empty() && sa.icons == sb.icons) pair.reasons.emplace_back("icon");
    pair.same = redirect || content || (title && server && score >= 50);
    pair.score = redirect ? 100 : score;
    return pair;
}

}  // namespace

std::vector<SimilarPair> similar_pairs(const std::vector<Candidate>& candidates,
                                       const std::map<std::int64_t, PageSignature>& signatures) {
    std::vector<SimilarPair> out;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto sa = signatures.find(candidates[i].id);
        if (sa == signatures.end()) continue;
        for (std::size_t j = i + 1; j < candidates.size(); ++j) {
            if (host_key(candidates[i]) != host_key(candidates[j])) continue;
            const auto sb = signatures.find(candidates[j].id);
            if (sb == signatures.end()) continue;
            out.push_back(compare(candidates[i], sa->second, candidates[j], sb->second));
        }
    }
    return out;
}

JsonRecord similar_pair_json(const SimilarPair& pair) {
    JsonRecord out = JsonRecord::object();
    out["a"] = pair.a;
    out["b"] = pair.b;
    out["score"] = pair.score;
    out["same"] = pair.same;
    out["reasons"] = pair.reasons;
    return out;
}

}  // namespace karvo
