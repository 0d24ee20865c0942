#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "src/actor/world_messages.hpp"
#include "src/http/event_frames.hpp"
#include "src/http/event_stream.hpp"

namespace karvo {

// The first frame of the start-page stream:
// "projection" {"appearance_revision":A,"kind":"ready","locale_revision":L}.
std::string start_page_ready_frame(std::uint64_t appearance_revision,
                                   std::uint64_t locale_revision);

// A notice as a "projection" frame {"kind":K,"revision":N}; a lag gives nothing; the close
// ends the stream.
FrameStep start_page_notice_frame(const Received<StartPageNotice>& received);

// The kind and revision a notice text names: its first white-space separated piece
// ("appearance" when there is none) and its second read as an unsigned 64-bit decimal with an
// optional "+" (0 when missing or not such a number).
struct NoticeParts {
    std::string kind;
    std::uint64_t revision = 0;
};
NoticeParts parse_start_page_notice(std::string_view notice);

// The start-page stream's answer: subscribe first, then read the two revisions, so that no
// notice falls between the first frame and the receiver.
Response start_page_event_stream(const boost::asio::any_io_executor& executor,
                                 std::uint64_t appearance_revision, std::uint64_t locale_revision,
                                 BroadcastReceiver<StartPageNotice> receiver,
                                 std::chrono::steady_clock::duration keep_alive = kKeepAlivePeriod);

}  // namespace karvo
