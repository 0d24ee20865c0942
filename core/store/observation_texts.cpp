#include "core/store/observation_texts.hpp"

#include "core/observe/fingerprint.hpp"
#include "core/observe/payload_json.hpp"

namespace karvo::core {

void ObservationTexts::prepare(const Records& records) {
    std::vector<Entry> next;
    next.reserve(records.size());
    std::size_t cursor = 0;  // into kept_: the first entry whose id is not below the last met
    for (auto it = records.begin(); it != records.end(); ++it) {
        const ObservationId id = it->first;
        while (cursor < kept_.size() && kept_[cursor].record->first < id) ++cursor;
        if (cursor < kept_.size() && kept_[cursor].record.get() == &*it) {
            next.push_back(std::move(kept_[cursor++]));
        } else {
            const Observation& o = it->second;
            next.push_back(Entry{it.shared(), Texts{observation_fingerprint(o.payload),
                                                    write_payload_json(o.payload)}});
        }
    }
    // The texts follow from the records alone, so they stand whether or not the save that
    // asked for them commits.
    kept_ = std::move(next);
}

}  // namespace karvo::core
