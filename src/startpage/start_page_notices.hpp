#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "src/http/http_message.hpp"
#include "src/async/broadcast.hpp"
#include "src/actor/world_messages.hpp"
#include "src/startpage/start_page_change.hpp"

namespace karvo {

// "<kind> <revision>", as every open start-page stream reads it back.
StartPageNotice start_page_notice_text(std::string_view kind, std::uint64_t revision);

// Sends the notice to whoever listens; nobody listening is fine.
void publish_start_page_notice(const BroadcastSender<StartPageNotice>& notices,
                               std::string_view kind, std::uint64_t revision);

// The ending of every start-page settings route: on success publish the notice and answer 200
// {"kind", "revision"}; "已存在" answers 409, every other failure 400, both {"error": text}.
// The caller has released the appearance store's lock.
Response finish_start_page_change(const std::expected<StartPageChange, std::string>& outcome,
                                  const BroadcastSender<StartPageNotice>& notices);

}  // namespace karvo
