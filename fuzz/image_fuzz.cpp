// The image sniffer over the bytes of a fetched icon.
#include "fuzz/fuzz_target.hpp"
#include "src/fetch/image_sniff.hpp"

KARVO_FUZZ_TARGET(image) {
    const std::string_view bytes = karvo::fuzz::as_text(data, size);
    (void)karvo::sniff_image(bytes, bytes.size());
    (void)karvo::sniff_image(bytes, 64);
    return 0;
}
