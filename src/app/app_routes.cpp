/*
 * Builds the handler map for the whole application by letting each route module add its own
 * entries. Most modules receive the whole AppState. The names, update, candidate and
 * candidate-settings routes get narrower dependency structs built here from its fields, so they
 * hold only the stores and callbacks they use. The finished map is returned by value.
 */
#include "src/app/app_routes.hpp"

#include "src/api/events/event_routes.hpp"
#include "src/api/icons/icon_routes.hpp"
#include "src/api/launches/launch_routes.hpp"
#include "src/api/manual/manual_routes.hpp"
#include "src/api/names/names_routes.hpp"
#include "src/api/pins/pin_routes.hpp"
#include "src/api/policy/policy_routes.hpp"
#include "src/api/resolve/resolve_route.hpp"
#include "src/api/state/state_routes.hpp"
#include "src/api/views/capability_routes.hpp"
#include "src/api/views/entity_routes.hpp"
#include "src/bookmarks/bookmark_routes.hpp"
#include "src/candidates/candidate_routes.hpp"
#include "src/candidates/settings_routes.hpp"
#include "src/control/control_routes.hpp"
#include "src/entries/address_inspection.hpp"
#include "src/entries/candidate_entries.hpp"
#include "src/entries/manual_entries.hpp"
#include "src/http/error_replies.hpp"
#include "src/startpage/background_routes.hpp"
#include "src/startpage/locale_routes.hpp"
#include "src/startpage/look_routes.hpp"
#include "src/startpage/skin_routes.hpp"
#include "src/startpage/start_page_events.hpp"
#include "src/tips/tips_routes.hpp"
#include "src/update/update_job_start.hpp"
#include "src/update/update_routes.hpp"
#include "src/webui/webui_routes.hpp"

namespace karvo {

HandlerMap app_handlers(const AppState& state) {
    HandlerMap handlers;
    // A copy of the shared slot pointer, so the revision callback below keeps the slot alive on
    // its own.
    auto slot = state.snapshot_slot;
    // The revision comes from peek, which does not wait for a snapshot. Before the first snapshot
    // is published it reports 0.
    add_names_routes(handlers, NamesRouteDeps{state.names_db, state.world_events_tx, [slot] {
                                                  auto snapshot = slot->peek();
                                                  return snapshot ? snapshot->world.revision : 0;
                                              }});
    add_policy_routes(handlers, state);
    add_manual_observation_routes(handlers, state);
    add_launch_routes(handlers, state);
    add_resolve_routes(handlers, state);
    add_entity_routes(handlers, state);
    add_capability_routes(handlers, state);
    add_state_routes(handlers, state);
    add_event_routes(handlers, state);
    add_webui_routes(handlers, state.appearance_store);
    add_control_routes(handlers, state);
    add_pin_routes(handlers, state);
    add_start_page_event_route(handlers, state);
    add_look_routes(handlers, state);
    add_background_routes(handlers, state);
    add_locale_routes(handlers, state);
    add_skin_routes(handlers, state);
    add_icon_routes(handlers, state);
    // The update routes get only a job spawner built from the fetch context, the world sender and
    // the stop flag.
    add_update_routes(handlers,
                      update_job_spawner(state.fetch_ctx, state.world_tx, state.stopping));
    add_tips_routes(handlers, state);
    // fetch_page copies the fetch context into its lambda, so each probe fetch goes through that
    // context. create_entry comes from the whole state.
    add_candidate_routes(
        handlers,
        CandidateRouteDeps{
            .candidates = state.candidates_state,
            .snapshot_slot = state.snapshot_slot,
            .fetch_page = [ctx = state.fetch_ctx](
                              std::string url) { return fetch_probe_page(ctx, std::move(url)); },
            .create_entry = candidate_entry_creator(state),
        });
    // The settings routes share the candidates state and snapshot slot with the candidate routes
    // above.
    add_candidate_settings_routes(
        handlers,
        system_settings_route_deps(state.candidates_state, state.snapshot_slot, state.fetch_ctx));
    add_bookmark_routes(handlers, state);
    add_manual_entry_routes(handlers, state);
    add_inspect_route(handlers, state);
    return handlers;
}

}  // namespace karvo
