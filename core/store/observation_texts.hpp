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

    // Renders the texts of every record, in ascending id order, reusing those of records met
    // at the previous call. A save calls this before it takes the database's write lock, so
    // that the lock is held only for the rows themselves.
    void prepare(const Records& records);
    // The texts of the record at `index` in that order.
    const Texts& at(std::size_t index) const { return kept_[index].texts; }

    std::size_t size() const { return kept_.size(); }

  private:
    struct Entry {
        std::shared_ptr<const Records::value_type> record;
        Texts texts;
    };

    std::vector<Entry> kept_;
};

}  // namespace karvo::core
