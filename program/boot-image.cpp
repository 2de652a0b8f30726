// Stage 9 from the boot image: one block per library source, decoded in boot mode, then
// evaluated exactly as the scanned text would be.
#include "program/boot-image.h"

#include <cstdlib>

#include "datatypes/block.h"
#include "evaluator/boot.h"
#include "library/sources.h"
#include "runtime/print.h"
#include "runtime/stack.h"
#include "services/tulbin.h"

namespace start {

const uint8_t* boot_image = nullptr;
size_t boot_image_size = 0;

namespace {

cell_t* image_blocks = nullptr;  // a value-stack cell: the decoded blocks

void code_from_image(cell_t* dst, uint32_t index) {
    *dst = *block::ts_abs_at(image_blocks, index);
}

}  // namespace

void run_library() {
    if (!boot_image) {
        boot::run_top_level(boot::sources);
        return;
    }
    cell_t* blocks = block::push_only(0);
    tulbin::load_boot_image(boot_image, boot_image_size, blocks);
    uint32_t sources = 0;
    while (boot::sources[sources].name) sources++;
    if (static_cast<uint32_t>(block::length(blocks)) != sources) {
        console_out::print_line("Error: the boot image does not match the library sources!");
        console_out::flush();
        std::exit(1);
    }
    image_blocks = blocks;
    boot::code_of_source = code_from_image;
    boot::run_top_level(boot::sources);
    boot::code_of_source = nullptr;
    image_blocks = nullptr;
    stack::top = blocks;
}

}  // namespace start
