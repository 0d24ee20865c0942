#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/timestamp.hpp"
#include "src/api/views/answer_inputs.hpp"

namespace karvo {

// One read answer kept for every request until what it was built from changes: the inputs it
// read, and the window of time in which the clock changes nothing it shows. Shared by the
// request handlers of one route; each keeps the last answer only.
class AnswerCache {
  public:
    using Body = std::shared_ptr<const std::string>;

    // The kept answer when it was built from equal inputs and `now` lies in its window.
    Body find(const AnswerInputs& inputs, const core::Timestamp& now) const;

    // Keeps `body`, built from `inputs` at `built_at`, until `until` (none: no end in time).
    // Inputs must be read before the answer is built: an answer newer than its inputs is then
    // only built once more, never served for a state it did not see.
    void keep(AnswerInputs inputs, const core::Timestamp& built_at,
              std::optional<core::Timestamp> until, Body body);

  private:
    struct Kept {
        AnswerInputs inputs;
        core::Timestamp built_at;
        std::optional<core::Timestamp> until;
        Body body;
    };
    mutable std::mutex lock_;
    std::optional<Kept> kept_;
};

}  // namespace karvo
