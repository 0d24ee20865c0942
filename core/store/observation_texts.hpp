#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/world/world.hpp"

namespace karvo::core {

// The fingerprint and payload texts of the observation rows, kept from one save to the next
// per record. Copies of the world share every record nobody wrote since, and a held record is
// never written in place, so a record met again is the same content and its texts are reused
// instead of rendered again. Only the records of the last save are kept.
class ObservationTexts {
  public:
    struct Texts {
        std::string fingerprint;
        std::string payload;
    };
    using Records = decltype(World::observations);

    // Starts a save's pass over the records, which must come in ascending id order.
    void start();
    // The texts of the record at `at`.
    const Texts& of(const Records::const_iterator& at);
    // The pass is complete: its records are the ones kept for the next save. Without this call
    // (a save that failed) the next pass starts from what the previous complete one kept.
    void finish();

    std::size_t size() const { return kept_.size(); }

  private:
    struct Entry {
        std::shared_ptr<const Records::value_type> record;
        Texts texts;
    };

    std::vector<Entry> kept_;
    std::vector<Entry> next_;
    std::size_t cursor_ = 0;  // into kept_: the first entry whose id is not below the last asked
};

}  // namespace karvo::core
