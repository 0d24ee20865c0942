#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/version.hpp"
#include "src/http/http_message.hpp"
#include "src/http/route_table.hpp"
#include "src/update/release_cells.hpp"
#include "src/update/update_job_start.hpp"

namespace karvo {

// Starts the install of `version` in the background and returns at once; the job reports only
// through the update offer.
using UpdateJobStarter = std::function<void(ReleaseCells cells, std::string version)>;

// {"error": code, "message": text} with the given status.
Response update_error(std::uint16_t status, std::string_view code, std::string_view message);

// GET: 200 {"version": running, "variant": architecture, "update": offer or null}.
Response get_update(std::string_view running_version = core::kVersion);

// POST ignore: the body is {"version": text} (or ["text"]); other members are ignored. 400
// "bad_request" for any other body, 409 "stale" unless it names the announced version; else
// marks it ignored, in any phase, and answers 200 {"update"}.
Response ignore_update(std::string_view body, std::string_view running_version = core::kVersion);

// POST install: 409 "dev_build", "unavailable" (`cells` unset: the check is off; or nothing
// announced) or "busy"; otherwise moves the offer to "downloading" in the same hold of the lock
// that found it idle, starts the job and answers 202 {"update"}.
Response install_update(const std::optional<ReleaseCells>& cells, const UpdateJobStarter& start_job,
                        std::string_view running_version = core::kVersion);

// Binds GET /api/update and POST /api/update/ignore and /api/update/install, which starts its
// job with `spawn_job` on the handler's executor.
void add_update_routes(HandlerMap& handlers, UpdateJobSpawner spawn_job);

}  // namespace karvo
