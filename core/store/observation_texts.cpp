#include "core/store/observation_texts.hpp"

#include "core/observe/fingerprint.hpp"
#include "core/observe/payload_json.hpp"

namespace karvo::core {

void ObservationTexts::start() {
    next_.clear();
    next_.reserve(kept_.size());
    cursor_ = 0;
}

const ObservationTexts::Texts& ObservationTexts::of(const Records::const_iterator& at) {
    const ObservationId id = at->first;
    while (cursor_ < kept_.size() &&
           (kept_[cursor_].record == nullptr || kept_[cursor_].record->first < id)) {
        ++cursor_;
    }
    if (cursor_ < kept_.size() && kept_[cursor_].record.get() == &*at) {
        next_.push_back(std::move(kept_[cursor_++]));
    } else {
        const Observation& o = at->second;
        next_.push_back(Entry{
            at.shared(), Texts{observation_fingerprint(o.payload), write_payload_json(o.payload)}});
    }
    return next_.back().texts;
}

void ObservationTexts::finish() {
    kept_ = std::move(next_);
    // Not kept between saves: the next pass reserves what it needs.
    next_ = {};
    cursor_ = 0;
}

}  // namespace karvo::core
