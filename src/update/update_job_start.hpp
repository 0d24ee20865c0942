#pragma once

#include <string>
#include <string_view>

#include "src/update/release_cells.hpp"

namespace karvo {

// A failed install: the line "update {version}: failed ({stage})" on standard error, then the
// offer "failed" with the stage word. The announced and ignored versions stay.
void fail_update_job(std::string_view version, std::string_view stage);

// Starts installing `version` from the release server in the background. This build has no
// installer yet, so the job fails at once at "install" rather than stay busy for ever.
void start_update_job(ReleaseCells cells, std::string version);

}  // namespace karvo
