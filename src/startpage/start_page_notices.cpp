/*
 * Turns the outcome of a start-page settings change into an HTTP reply and, only on success, into
 * a "<kind> <revision>" broadcast for the open start-page streams. A failure answers with its
 * error text and broadcasts nothing.
 */
#include "src/startpage/start_page_notices.hpp"

#include "src/http/json_reply.hpp"

namespace karvo {

StartPageNotice start_page_notice_text(std::string_view kind, std::uint64_t revision) {
    // For example, kind "appearance" with revision 7 gives "appearance 7", which the stream splits
    // back at the space.
    return std::string(kind) + " " + std::to_string(revision);
}

void publish_start_page_notice(const BroadcastSender<StartPageNotice>& notices,
                               std::string_view kind, std::uint64_t revision) {
    (void)notices.send(start_page_notice_text(kind, revision));
}

Response finish_start_page_change(const std::expected<StartPageChange, std::string>& outcome,
                                  const BroadcastSender<StartPageNotice>& notices) {
    if (!outcome) {
        // Only the exact text "已存在" maps to 409; any other message, including an empty one, gives
        // 400.
        const std::uint16_t status = outcome.error() == "已存在" ? 409 : 400;
        return json_reply(status, JsonValue{{"error", outcome.error()}});
    }
    // The notice carries the same kind and revision that the 200 body reports.
    publish_start_page_notice(notices, outcome->kind, outcome->revision);
    return json_reply(200, JsonValue{{"kind", outcome->kind}, {"revision", outcome->revision}});
}

}  // namespace karvo
