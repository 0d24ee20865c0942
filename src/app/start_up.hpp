#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <filesystem>
#include <string>

#include "core/store/store.hpp"
#include "src/actor/world_channels.hpp"
#include "src/app/options.hpp"
#include "src/candidates/candidates_state.hpp"
#include "src/control/control_shared.hpp"
#include "src/entries/inspection_limiter.hpp"
#include "src/startpage/appearance_store.hpp"
#include "src/stores/app_state.hpp"

namespace karvo {

// What the steps before the banner build. `channels` keeps start-up's own handles for the
// world actor; `state` holds the clones that handlers and tasks share.
struct PreparedStart {
    bool first_run = false;
    core::Store world_store;
    WorldChannels channels;
    AppState state;
};

// First-run flag, world store, appearance store, the shared channels, the seven
// application stores, tips, control clients, own addresses, the service catalog, the
// reachability records and the shared state, in this order. The error is the one line
// (without its line feed) to print on standard error before ending with status 1.
std::expected<PreparedStart, std::string> prepare_start(const std::filesystem::path& data_dir);

// Lets in-process tests run the start-up without the activities that reach the network: the
// discovery sources and the reachability probe.
struct StartSwitches {
    bool discovery = true;
    bool update_check = true;
};

// Everything after the hand-off check: the stores, the shared state, the banner, the tasks and
// serving. Ends only when serving ends or start-up fails; gives the exit status.
boost::asio::awaitable<int> start_up(StartOptions options, StartSwitches switches = {});

}  // namespace karvo
