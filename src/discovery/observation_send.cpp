/*
 * Builds an observation stamped now as both first and last seen, and sends it as an Apply of
 * Observe on the world channel. An expiry is set only when a lifetime is given and fits before
 * kMaxStoredTime; otherwise it stays unset.
 */
#include "src/discovery/observation_send.hpp"

#include <utility>

namespace karvo {

core::Observation discovery_observation(std::string source, std::vector<core::Attribute> payload,
                                        std::optional<std::uint64_t> lifetime,
                                        const core::Timestamp& now) {
    core::Observation observation;
    observation.source = std::move(source);
    observation.payload = std::move(payload);
    observation.first_seen_at = now;
    observation.last_seen_at = now;
    if (lifetime) {
        // With now 10 seconds short of the maximum, a lifetime of 60 leaves expires_at unset; a
        // lifetime of 0 sets it to now.
        const std::int64_t room = core::kMaxStoredTime.seconds - now.seconds;
        if (room >= 0 && *lifetime <= static_cast<std::uint64_t>(room)) {
            observation.expires_at = now.plus_seconds(static_cast<std::int64_t>(*lifetime));
        }
    }
    return observation;
}

void send_discovery_observation(const ChannelSender<WorldMessage>& sink, std::string source,
                                std::vector<core::Attribute> payload,
                                std::optional<std::uint64_t> lifetime) {
    sink.send(WorldMessage{WorldMessage::Apply{core::Observe{discovery_observation(
        std::move(source), std::move(payload), lifetime, core::Timestamp::now())}}});
}

}  // namespace karvo
