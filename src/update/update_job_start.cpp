#include "src/update/update_job_start.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>

#include "src/update/update_offer.hpp"

namespace karvo {

void fail_update_job(std::string_view version, std::string_view stage) {
    const std::string line = fmt::format("update {}: failed ({})\n", version, stage);
    std::fwrite(line.data(), 1, line.size(), stderr);
    auto& offer = update_offer();
    std::scoped_lock lock(offer.lock);
    offer.value.phase = UpdatePhase::Failed;
    offer.value.error = std::string(stage);
}

void start_update_job(ReleaseCells /*cells*/, std::string version) {
    fail_update_job(version, "install");
}

}  // namespace karvo
