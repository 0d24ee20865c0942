#pragma once

// The one way a discovery source reports: one observation per report on its own sender of the
// world channel, nothing awaited; a closed channel drops it without a word.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/observe/observation.hpp"
#include "src/actor/world_messages.hpp"
#include "src/async/channel.hpp"

namespace karvo {

// An observation of `source` seen now, expiring `lifetime` seconds later (0: it ends the fact
// it repeats). No lifetime, or one whose end no stored time can hold, means no expiry.
core::Observation discovery_observation(std::string source, std::vector<core::Attribute> payload,
                                        std::optional<std::uint64_t> lifetime,
                                        const core::Timestamp& now);

void send_discovery_observation(const ChannelSender<WorldMessage>& sink, std::string source,
                                std::vector<core::Attribute> payload,
                                std::optional<std::uint64_t> lifetime);

}  // namespace karvo
