#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "core/base/timestamp.hpp"
#include "core/codecs/tips_file.hpp"

namespace karvo {

// The tips state as start-up needs it. The tips feature builds on this record.
struct TipsState : core::TipsState {
    std::filesystem::path path;  // tips.json
};

// Reads tips.json of the data directory; anything unreadable gives the empty state, silently.
// On the first run of a new database a missing first-run time is set to `now` and saved; a
// failed save is written to standard error ("tips: ...") and the time stays set in memory.
TipsState load_tips_state(const std::filesystem::path& data_dir, bool first_run,
                          core::Timestamp now);

// Writes the state through "tips.json.tmp" and a rename; the error is "{path}: {reason}".
std::optional<std::string> save_tips_state(const TipsState& state);

// The state in a tips.json text; nothing when the text is not such a file.
std::optional<TipsState> parse_tips_state(const std::string& text);

}  // namespace karvo
