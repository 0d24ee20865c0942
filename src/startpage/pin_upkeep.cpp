/*
 * Saves a whole pin list and, only when the save succeeds, publishes a "pins" notice with the new
 * revision. A failure is written to standard error and nothing is published.
 */
#include "src/startpage/pin_upkeep.hpp"

#include <cstdio>
#include <mutex>
#include <string>

#include "src/startpage/pin_store.hpp"
#include "src/startpage/start_page_notices.hpp"

namespace karvo {
namespace {

void report_upkeep_line(const std::string& text) {
    std::fprintf(stderr, "launchpad: %s\n", text.c_str());
}

}  // namespace

void save_pins_and_notify(const BroadcastSender<StartPageNotice>& notices,
                          core::sqlite::Connection& launchpad, const std::vector<PinRecord>& pins) {
    auto revision = replace_pins(launchpad, pins);
    if (!revision) {
        report_upkeep_line(revision.error());
        return;
    }
    // Listeners receive the revision that replace_pins returned, which is the one just committed.
    publish_start_page_notice(notices, "pins", *revision);
}

}  // namespace karvo
