/*
 * Keeps two process-wide values, the release data directory and base, each in its own
 * mutex-guarded cell that takes only its first write. release_cells hands out copies of both, or
 * nothing until both are set.
 */
#include "src/update/release_cells.hpp"

#include <mutex>

namespace karvo {
namespace {

template <class T>
class WriteOnce {
  public:
    void set(const T& value) {
        std::scoped_lock lock(mutex_);
        // Only the first set takes effect; later values, even different ones, are dropped.
        if (!value_) value_ = value;
    }
    std::optional<T> get() const {
        std::scoped_lock lock(mutex_);
        return value_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

WriteOnce<std::filesystem::path>& release_data_dir() {
    static WriteOnce<std::filesystem::path> cell;
    return cell;
}

WriteOnce<std::string>& release_base() {
    static WriteOnce<std::string> cell;
    return cell;
}

}  // namespace

void set_release_cells(const std::filesystem::path& data_dir, const std::string& base) {
    release_data_dir().set(data_dir);
    release_base().set(base);
}

std::optional<ReleaseCells> release_cells() {
    auto dir = release_data_dir().get();
    auto base = release_base().get();
    if (!dir || !base) return std::nullopt;
    return ReleaseCells{std::move(*dir), std::move(*base)};
}

}  // namespace karvo
