// Start-up from the boot image: the build writes the library sources as a compact Tulbin
// image (tools/make-boot-image.cpp) and links it into the program, which then decodes it at
// stage 9 instead of scanning the sources' text. A program built with TUL_BOOT_FROM_SOURCES
// (and the tests' own programs) holds no image and scans the text.
#pragma once
#include <cstddef>
#include <cstdint>

namespace start {

// Set before main by the generated image file when the program holds one.
extern const uint8_t* boot_image;
extern size_t boot_image_size;
// Two more documents the build writes beside it: the routines' specs (each spec block followed
// by its routine's word) and the error catalogue (its words in scanning order, then its object).
extern const uint8_t* routine_specs_image;
extern size_t routine_specs_image_size;
extern const uint8_t* catalogue_image;
extern size_t catalogue_image_size;

// Stage 9: the library's sources from the image when there is one, else from their text.
void run_library();

}  // namespace start
