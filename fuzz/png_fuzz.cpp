// Feeds arbitrary bytes to the PNG reader, which loads textures named by the user's options.
#include "fuzz_entries.h"

#include "formats/png.h"
#ifdef GLIMMERBOX_FUZZ_REPLAY
#include "support/portable.h"
#endif

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

int fuzz_png_entry(const uint8_t* data, size_t size) {
#ifdef GLIMMERBOX_FUZZ_REPLAY
    // The replay runs with the unit tests on every system; fmemopen is POSIX only.
    FILE* file = portable_read_stream(std::string(reinterpret_cast<const char*>(data), size));
#else
    if (size == 0) return 0; // fmemopen refuses an empty buffer
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
#endif
    if (!file) return 0;
    ImageInfo info;
    uint8_t* pixels = read_png_image(file, &info);
    if (pixels) {
        // Touch the last byte so a buffer smaller than the reported size is caught.
        size_t bytes = size_t(info.width) * info.height * info.channels;
        volatile uint8_t last = pixels[bytes - 1];
        (void)last;
        free(pixels);
    }
    fclose(file);
    return 0;
}

#ifndef GLIMMERBOX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_png_entry(data, size);
}
#endif
