// Stage 9 from the boot image: one block per library source, decoded in boot mode, then
// evaluated exactly as the scanned text would be. The routines' specs (stage 5) and the error
// catalogue (while system.tul runs) come from documents of their own beside it.
#include "program/boot-image.h"

#include "datatypes/block.h"
#include "evaluator/top-level.h"
#include "library/sources.h"
#include "runtime/stack.h"
#include "services/tulbin.h"

namespace start {

const uint8_t* boot_image = nullptr;
size_t boot_image_size = 0;
const uint8_t* routine_specs_image = nullptr;
size_t routine_specs_image_size = 0;
const uint8_t* catalogue_image = nullptr;
size_t catalogue_image_size = 0;

namespace {

cell_t* image_blocks = nullptr;  // a value-stack cell: the blocks decoded so far

// Each source's block is decoded just before it runs, so words enter the global context in the
// order scanning the text would add them.
void code_from_image(cell_t* dst, uint32_t index) {
    if (!tulbin::next_boot_value() || block::length(image_blocks) != static_cast<int32_t>(index) + 1)
        boot::image_mismatch();
    *dst = *block::ts_abs_at(image_blocks, index);
}

// The document's one value, a block, into dst; the words it holds reach the global context in
// the order of its records, as scanning the same text would add them.
void decode_one(const uint8_t* image, size_t size, cell_t* dst) {
    cell_t* out = block::push_only(1);
    tulbin::decode(image, size, out);
    if (block::length(out) != 1) boot::image_mismatch();
    *dst = *block::ts_abs_at(out, 0);
    stack::top = out;
}

bool routine_specs_from_image(cell_t* dst) {
    if (!routine_specs_image) return false;
    decode_one(routine_specs_image, routine_specs_image_size, dst);
    if (!cell::is(dst, type::block)) boot::image_mismatch();
    return true;
}

bool catalogue_from_image(cell_t* dst) {
    if (!catalogue_image) return false;
    decode_one(catalogue_image, catalogue_image_size, dst);
    if (!cell::is(dst, type::block) || block::length(dst) != 2) boot::image_mismatch();
    *dst = *block::ts_abs_at(dst, 1);
    if (!cell::is(dst, type::object)) boot::image_mismatch();
    return true;
}

struct hooks_t {
    hooks_t() {
        boot::routine_specs_of_image = routine_specs_from_image;
        boot::catalogue_of_image = catalogue_from_image;
    }
} hooks;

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
    if (tulbin::next_boot_value()) boot::image_mismatch();
    image_blocks = nullptr;
    stack::top = blocks;
}

}  // namespace start
