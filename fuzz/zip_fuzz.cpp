// The zip reader: every entry of an archive opened, and read up to a small cap.
#include "core/codecs/zip_reader.hpp"
#include "fuzz/fuzz_target.hpp"

KARVO_FUZZ_TARGET(zip) {
    using karvo::core::zip::ZipArchive;
    const auto archive = ZipArchive::open(karvo::fuzz::as_text(data, size));
    if (!archive) return 0;
    for (std::size_t i = 0; i < archive->size() && i < 64; ++i) {
        if (auto entry = archive->entry(i)) (void)archive->read(*entry, 1 << 20);
    }
    return 0;
}
