#include "src/app/start_up.hpp"

#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <variant>

#include "core/base/timestamp.hpp"
#include "core/base/unicode.hpp"
#include "core/base/version.hpp"
#include "src/actor/world_requests.hpp"
#include "src/api/policy/catalog_access.hpp"
#include "src/app/app_routes.hpp"
#include "src/app/banner.hpp"
#include "src/app/tasks.hpp"
#include "src/async/first_answer.hpp"
#include "src/async/oneshot.hpp"
#include "src/fetch/system_resolver.hpp"
#include "src/http/request_guard.hpp"
#include "src/http/server.hpp"
#include "src/platform/descriptor_limit.hpp"
#include "src/platform/host_name.hpp"
#include "src/platform/local_addresses.hpp"
#include "src/platform/writable_dir.hpp"
#include "src/startpage/builtin_appearance.hpp"
#include "src/stores/app_stores.hpp"
#include "src/stores/control_clients.hpp"
#include "src/stores/reach_start.hpp"
#include "src/stores/service_catalog_store.hpp"
#include "src/stores/tips_start.hpp"

namespace karvo {

namespace asio = boost::asio;

namespace {

void print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// The file does not exist yet (or cannot be looked at): this start makes the database.
bool is_first_run(const std::filesystem::path& database) {
    struct stat info {};
    return ::stat(database.c_str(), &info) != 0;
}

// "localhost", the kernel host name with ".local" and bare, then KARVO_ALLOWED_HOSTS; a
// setting that is not UTF-8 adds nothing.
std::vector<std::string> allowed_host_names() {
    std::optional<std::string_view> setting;
    if (const char* raw = std::getenv("KARVO_ALLOWED_HOSTS");
        raw != nullptr && core::is_valid_utf8(raw)) {
        setting = raw;
    }
    const std::optional<std::string> host_name = read_host_name();
    return guard_names(host_name ? std::optional<std::string_view>(*host_name) : std::nullopt,
                       setting);
}

std::expected<PreparedStart, std::string> prepare_start_steps(const std::filesystem::path& data_dir,
                                                              const std::filesystem::path& database,
                                                              bool first_run) {
    auto world_store = core::Store::open(database);
    if (!world_store) {
        std::string text = world_store.error().text();
        // SQLite's own text does not say why it cannot open the file.
        if (auto cause = read_only_cause(data_dir, database)) text += ": " + *cause;
        return std::unexpected("open " + database.string() + ": " + text);
    }
    auto appearance = AppearanceStore::open(data_dir);
    if (!appearance) return std::unexpected("appearance: " + appearance.error());

    WorldChannels channels = make_world_channels();

    auto stores = open_app_stores(data_dir);
    if (!stores) return std::unexpected(std::move(stores.error()));
    auto tips = std::make_shared<Locked<TipsState>>(
        load_tips_state(data_dir, first_run, core::Timestamp::now()));
    auto control = std::make_shared<ControlShared>();
    control->client_networks = control_clients_from_env();
    control->control_db = std::move(stores->control);

    FetchContext fetch_ctx;
    fetch_ctx.resolver = std::make_shared<const SystemResolver>();
    fetch_ctx.own_addrs =
        std::make_shared<const std::vector<boost::asio::ip::address>>(local_addrs());
    fetch_ctx.allow_loopback = false;
    auto limiter = std::make_shared<InspectionLimiter>();

    auto catalog = open_service_catalog(data_dir);
    if (!catalog) return std::unexpected(std::move(catalog.error()));
    auto reach = load_reach_store(data_dir);

    AppState state{
        .world_tx = channels.world_tx,
        .world_events_tx = channels.world_events_tx,
        .catalog_db = std::move(*catalog),
        .reach_store = std::move(reach),
        .appearance_store = std::make_shared<Locked<AppearanceStore>>(std::move(*appearance)),
        .start_page_tx = channels.start_page_tx,
        .snapshot_slot = channels.snapshot_slot,
        .snapshot_ready = channels.snapshot_slot->ready(),
        .fetch_ctx = std::move(fetch_ctx),
        .manual_pins_db = std::move(stores->manual_pins),
        .inspect_limiter = std::move(limiter),
        .candidates_state =
            std::make_shared<CandidatesState>(std::move(stores->candidates->connection)),
        .launchpad_db = std::move(stores->launchpad),
        .icons_db = std::move(stores->icons),
        .bookmarks_db = std::move(stores->bookmarks),
        .names_db = std::move(stores->names),
        .control_state = std::move(control),
        .tips_state = std::move(tips),
    };
    return PreparedStart{first_run, std::move(*world_store), std::move(channels), std::move(state)};
}

// Why serving ended: the server's failure, or the number of the stop signal.
using StopCause = std::variant<std::string, int>;

// A stop asked for by the system: the world is saved once, waiting a few seconds at most, so
// that the last changes survive an ordinary stop. True when the save committed; a failed
// save has already written its "save world" line.
asio::awaitable<bool> final_save(ChannelSender<WorldMessage> world_tx) {
    const std::optional<bool> saved =
        co_await save_world_within(std::move(world_tx), std::chrono::seconds(5));
    if (!saved) {
        print(stderr, "save world: no answer within 5 s\n");
        co_return false;
    }
    co_return *saved;
}

}  // namespace

std::expected<PreparedStart, std::string> prepare_start(const std::filesystem::path& data_dir) {
    const std::filesystem::path database = database_path(data_dir);
    const bool first_run = is_first_run(database);
    auto prepared = prepare_start_steps(data_dir, database, first_run);
    // A failed first start leaves no database behind (an empty one would hide the next first
    // run); the connections are closed by now.
    if (!prepared && first_run) remove_database_files(database);
    return prepared;
}

asio::awaitable<int> start_up(StartOptions options, StartSwitches switches) {
    // Every connection is a descriptor; the usual soft limit of 1,024 is soon reached.
    (void)raise_descriptor_limit();
    auto prepared = prepare_start(options.data_dir);
    if (!prepared) {
        print(stderr, prepared.error() + "\n");
        co_return 1;
    }
    AppState state = std::move(prepared->state);
    WorldChannels channels = std::move(prepared->channels);
    prune_retired_start_pins(state);

    print(stdout, banner_text(core::kVersion, options.data_dir, local_ipv4_addrs(), options.bind));

    const Executor executor = co_await asio::this_coro::executor;
    // The first answer lists the world's service types in the catalog; for types the catalog
    // has not listed yet that insert would wait for the start-up save's transaction, so they
    // are listed before that save. A failure is left to that answer, which reports it.
    StartupWrites list_service_types = [catalog = state.catalog_db](const core::World& world) {
        (void)sync_service_catalog(*catalog, catalog_sightings(world));
    };
    start_world_actor(executor, std::move(channels.world_rx), std::move(channels.world_events_tx),
                      std::move(channels.snapshot_slot), std::move(prepared->world_store),
                      std::move(list_service_types));

    print(stdout, discover_line());
    if (switches.discovery) {
        for (std::string_view name : kDiscoverySourceNames) {
            start_discovery_source(executor, name, state.world_tx);
        }
    }

    spawn_tick_loop(executor, state.world_tx);
    spawn_bookmark_task(executor, state);
    spawn_candidate_task(executor, state.world_tx, state.candidates_state, state.fetch_ctx);
    // The probe reaches the network like the sources do; tests without them go without it.
    if (switches.discovery) {
        spawn_probe_loop(executor, std::move(channels.world_tx), state.catalog_db,
                         state.reach_store, state.fetch_ctx);
    }

    const UpdateCheckPlan update = plan_update_check_from_env();
    print(stdout, update.line);
    if (update.release_base && switches.update_check) {
        spawn_update_checker(executor, options.data_dir, *update.release_base, state.fetch_ctx);
    }

    // Serving ends with the server's failure (its reason) or with a stop signal (its number).
    auto [stop_tx, stop_rx] = make_oneshot<StopCause>();
    auto stopped = std::make_shared<FirstAnswer<StopCause>>(std::move(stop_tx));
    auto accept_switch = std::make_shared<AcceptSwitch>();
    ServerSetup setup{
        .bind = asio::ip::tcp::endpoint(options.bind.address, options.bind.port),
        .handlers = app_handlers(state),
        .guard_names = allowed_host_names(),
        .address_source = [] { return local_addrs(); },
        .limits = ConnectionLimits{},
        .on_stop = [stopped](const std::string& reason) { stopped->offer(StopCause{reason}); },
        .accept_switch = accept_switch,
    };
    asio::signal_set signals(executor, SIGINT, SIGTERM);
    signals.async_wait(
        [stopped, stopping = state.stopping](const boost::system::error_code& ec, int signal) {
            if (ec) return;
            stopping->store(true);
            stopped->offer(StopCause{signal});
        });
    auto& io = static_cast<asio::io_context&>(asio::query(executor, asio::execution::context));
    auto bound = start_server(io, std::move(setup));
    if (!bound) {
        print(stderr, bound.error() + "\n");
        co_return 1;
    }
    std::optional<StopCause> cause = co_await stop_rx.recv();
    if (cause && std::holds_alternative<int>(*cause)) {
        accept_switch->close();
        const bool saved = co_await final_save(state.world_tx);
        if (state.reach_store) state.reach_store->finish_writes();
        co_return saved ? 0 : 1;
    }
    const std::string* reason = cause ? std::get_if<std::string>(&*cause) : nullptr;
    print(stderr, "server stopped: " + (reason ? *reason : std::string("unknown error")) + "\n");
    co_return 1;
}

}  // namespace karvo
