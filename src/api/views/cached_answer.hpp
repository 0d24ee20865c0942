#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "src/api/views/answer_cache.hpp"

namespace karvo {

// A read route's answer, built at most once per change of its inputs: requests that find it
// missing wait for one build instead of each building the same bytes.
struct CachedAnswer {
    AnswerCache cache;
    std::mutex building;
};

// The kept body for these inputs at `now`, else the one `build()` makes (kept until the first
// expiry in the snapshot's world after `now`). `build` gives the body or an error text, which
// is passed on and not kept.
template <class Build>
std::expected<AnswerCache::Body, std::string> cached_body(CachedAnswer& answer, AnswerInputs inputs,
                                                          const core::Timestamp& now,
                                                          Build&& build) {
    if (auto body = answer.cache.find(inputs, now)) return body;
    std::scoped_lock lock(answer.building);
    if (auto body = answer.cache.find(inputs, now)) return body;
    std::expected<std::string, std::string> built = std::forward<Build>(build)();
    if (!built) return std::unexpected(std::move(built.error()));
    auto body = std::make_shared<const std::string>(std::move(*built));
    const auto until = next_expiry(inputs.snapshot->world, now);
    answer.cache.keep(std::move(inputs), now, until, body);
    return body;
}

}  // namespace karvo
