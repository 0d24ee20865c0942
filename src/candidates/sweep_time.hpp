#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/timestamp.hpp"
#include "core/codecs/candidate_settings.hpp"

namespace karvo {

// The local time's offset from UTC, in seconds, at a UTC instant (seconds since the epoch).
using ZoneOffset = std::function<std::int32_t(std::int64_t utc_seconds)>;

// The server's own zone, through localtime_r.
ZoneOffset system_zone_offset();

// Seconds after midnight of an "HH:MM" text: five bytes, ':' third, hours 0-23, minutes 0-59;
// a '+' may stand for one of the two characters of either number.
std::optional<std::uint32_t> parse_sweep_time(std::string_view text);

// The first daily sweep time strictly after now, looking at today, tomorrow and the day after
// in local time; a local time the zone skips is passed over, one it repeats takes the earlier
// instant. None when the plan is off or its time unreadable; now + 24 h when nothing fits.
std::optional<core::Timestamp> next_sweep_time(const core::SweepPlan& plan,
                                               const core::Timestamp& now, const ZoneOffset& zone);

// RFC 3339 in local time with a "+hh:mm" or "-hh:mm" offset; a fraction only when not zero.
std::string local_time_text(const core::Timestamp& t, const ZoneOffset& zone);

}  // namespace karvo
