/*
 * Decides which built-in tips to show. Each tip has a window of hours counted from the first-run
 * time, and a condition on the application state. The window and the dismissal are checked under
 * the tips lock, and the due tips are copied out with their end times; the conditions then run
 * without the lock.
 */
#include "src/tips/visible_tips.hpp"

#include <array>
#include <mutex>
#include <vector>

#include "src/candidates/candidate_probing.hpp"

namespace karvo {
namespace {

constexpr std::array<Tip, 1> kTips{{
    {"discover", 72, candidate_probing_off},
}};

struct DueTip {
    const Tip* tip;
    core::Timestamp until;
};

}  // namespace

std::span<const Tip> tip_table() {
    return kTips;
}

std::string tip_until_text(const core::Timestamp& t) {
    std::string text = core::rfc3339_text(t);
    // A trailing Z becomes +00:00, the offset form this answer uses.
    if (text.ends_with('Z')) text.replace(text.size() - 1, 1, "+00:00");
    return text;
}

JsonValue visible_tips(const AppState& state, const core::Timestamp& now) {
    JsonValue out = JsonValue::array();
    if (!state.tips_state) return out;
    std::vector<DueTip> due;
    {
        std::scoped_lock lock(state.tips_state->lock);
        const TipsState& tips = state.tips_state->value;
        for (const Tip& tip : kTips) {
            if (tips.dismissed.contains(std::string(tip.id)) || !tips.first_run_at) continue;
            // With hours 72 the window ends 259200 seconds after the first run; while first_run_at
            // is unset, no tip shows at all.
            const core::Timestamp until = tips.first_run_at->plus_seconds(tip.hours * 3600);
            if (now < until) due.push_back({&tip, until});
        }
    }
    // The conditions read other stores, so they run with the tips lock released.
    for (const DueTip& item : due) {
        if (!item.tip->condition(state)) continue;
        JsonValue entry = JsonValue::object();
        entry["id"] = std::string(item.tip->id);
        entry["until"] = tip_until_text(item.until);
        out.push_back(std::move(entry));
    }
    return out;
}

JsonValue visible_tips(const AppState& state) {
    return visible_tips(state, core::Timestamp::now());
}

}  // namespace karvo
