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

cell_t* image_blocks = nullptr;  // a value-stack cell: the blocks decoded so far

[[noreturn]] void mismatch() {
    console_out::print_line("Error: the boot image does not match the library sources!");
    console_out::flush();
    std::exit(1);
}

// Each source's block is decoded just before it runs, so words enter the global context in the
// order scanning the text would add them.
void code_from_image(cell_t* dst, uint32_t index) {
    if (!tulbin::next_boot_value() || block::length(image_blocks) != static_cast<int32_t>(index) + 1)
        mismatch();
    *dst = *block::ts_abs_at(image_blocks, index);
}

}  // namespace

void run_library() {
    if (!boot_image) {
        boot::run_top_level(boot::sources);
        return;
    }
    cell_t* blocks = block::push_only(0);
    tulbin::open_boot_image(boot_image, boot_image_size, blocks);
    image_blocks = blocks;
    boot::code_of_source = code_from_image;
    boot::run_top_level(boot::sources);
    boot::code_of_source = nullptr;
    if (tulbin::next_boot_value()) mismatch();
    image_blocks = nullptr;
    stack::top = blocks;
}

}  // namespace start
