// libFuzzer target over the GIF decoder (tests/fuzz/image-fuzz.h says what it checks).
#include "tests/fuzz/image-fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return image_fuzz::run(image_codec::decode_gif, data, size);
}
