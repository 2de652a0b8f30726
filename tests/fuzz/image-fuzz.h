// The image decoders' libFuzzer targets share this body: decode, and when the bytes decode, the
// picture must be whole (its last pixel readable) and fit the 16-bit size fields; it is then
// encoded as PNG and decoded again, which must give the same pixels.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datatypes/image.h"
#include "services/image-codec.h"

namespace image_fuzz {

#define IMAGE_FUZZ_CHECK(cond)                                            \
    do {                                                                  \
        if (!(cond)) {                                                    \
            std::fprintf(stderr, "image fuzz: check failed: %s\n", #cond); \
            std::abort();                                                 \
        }                                                                 \
    } while (0)

inline int run(image_codec::status (*decode)(const uint8_t*, size_t, image_codec::decoded_t*), const uint8_t* data,
               size_t size) {
    image_codec::decoded_t d;
    if (decode(data, size, &d) != image_codec::ok) return 0;
    IMAGE_FUZZ_CHECK(d.pixels && d.width >= 1 && d.height >= 1);
    IMAGE_FUZZ_CHECK(d.width <= image::max_side && d.height <= image::max_side);
    uint64_t bytes = uint64_t{d.width} * d.height * 4;
    volatile uint8_t last = d.pixels[bytes - 1];
    (void)last;
    if (bytes <= (16u << 20)) {
        std::string png;
        IMAGE_FUZZ_CHECK(image_codec::encode_png(d.pixels, d.width, d.height, png) == image_codec::ok);
        image_codec::decoded_t back;
        IMAGE_FUZZ_CHECK(image_codec::decode_png(reinterpret_cast<const uint8_t*>(png.data()), png.size(), &back) ==
                         image_codec::ok);
        IMAGE_FUZZ_CHECK(back.width == d.width && back.height == d.height);
        IMAGE_FUZZ_CHECK(std::memcmp(back.pixels, d.pixels, bytes) == 0);
        image::free_pixels(back.pixels);
    }
    image::free_pixels(d.pixels);
    return 0;
}

}  // namespace image_fuzz
