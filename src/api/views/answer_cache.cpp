#include "src/api/views/answer_cache.hpp"

namespace karvo {

AnswerCache::Body AnswerCache::find(const AnswerInputs& inputs, const core::Timestamp& now) const {
    std::scoped_lock lock(lock_);
    if (!kept_ || !(kept_->inputs == inputs)) return nullptr;
    // A clock that went back, or one past the first expiry, may see other bytes.
    if (now < kept_->built_at || (kept_->until && !(now < *kept_->until))) return nullptr;
    return kept_->body;
}

void AnswerCache::keep(AnswerInputs inputs, const core::Timestamp& built_at,
                       std::optional<core::Timestamp> until, Body body) {
    Kept next{std::move(inputs), built_at, until, std::move(body)};
    std::scoped_lock lock(lock_);
    // The one replaced is freed after the lock (below, with `next`).
    if (kept_)
        std::swap(*kept_, next);
    else
        kept_.emplace(std::move(next));
}

}  // namespace karvo
