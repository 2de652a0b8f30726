// Build-time tool: scans the embedded library sources, in boot order, and writes them as the
// boot image (a compact Tulbin document, version 1: one block per source, every word global)
// into a C++ file that the program links, with two more documents that start-up would
// otherwise make from text: the routines' specs and the error catalogue's object.
// Usage: make-boot-image OUT.cpp
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/top-level.h"
#include "evaluator/interpreter.h"
#include "evaluator/lexer.h"
#include "evaluator/routines.h"
#include "library/sources.h"
#include "program/boot-image.h"
#include "program/start.h"
#include "runtime/catalogue.h"
#include "runtime/collector.h"
#include "runtime/root.h"
#include "runtime/stack.h"
#include "services/tulbin.h"

namespace {

cell_t* scan(const char* text, size_t size) {
    cell_t* code = stack::push_slot();
    *code = cell::none();
    lexer::scan(code, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(size));
    return code;
}

std::vector<uint8_t> bytes_of(const cell_t* binary) {
    alloc::series_buffer_t* b = series::buffer(binary);
    return std::vector<uint8_t>(b->head_ptr(), b->tail_ptr());
}

// Each routine's spec block as routines::init would scan it, each followed by the routine's
// word: decoded in order, the words reach the global context in the order scanning adds them.
std::vector<uint8_t> routine_specs() {
    cell_t* all = block::push_only(0);
    for (uint32_t i = 0; i < routines::count(); i++) {
        const routines::routine_t& r = routines::at(i);
        cell_t* spec = scan(r.spec, std::strlen(r.spec));
        block::append_cell(all, spec);
        cell_t* name = stack::push_slot();
        *name = cell::none();
        word::make_at(static_cast<int32_t>(symbol::make(r.name)), name);
        block::append_cell(all, name);
        stack::top = all + 1;
    }
    std::vector<uint8_t> doc = bytes_of(tulbin::encode(all, true));
    stack::top = all;
    return doc;
}

void words_in(const cell_t* block, cell_t* out, std::unordered_set<uint32_t>& seen) {
    alloc::series_buffer_t* b = series::buffer(block);
    uint32_t n = b->tail / sizeof(cell_t);
    for (uint32_t k = series::index_of(block); k < n; k++) {
        cell_t c = series::buffer(block)->cells()[k];
        uint32_t t = cell::type_of(&c);
        if (t == type::word || t == type::set_word || t == type::get_word || t == type::lit_word ||
            t == type::refinement) {
            if (seen.insert(static_cast<uint32_t>(word::symbol_of(&c))).second) {
                cell::set_type(&c, type::word);
                c.header &= ~cell::new_line_flag;
                block::append_cell(out, &c);
            }
        } else if (t == type::block || t == type::paren || t == type::path || t == type::lit_path ||
                   t == type::set_path || t == type::get_path) {
            words_in(&c, out, seen);
        }
    }
}

// The error catalogue: the words its text holds, in the order scanning meets them, then the
// object the library makes of it (system/catalog/errors after a boot from the sources).
std::vector<uint8_t> error_catalogue() {
    std::string text = catalogue::source();
    cell_t* code = scan(text.data(), text.size());
    cell_t* doc = block::push_only(2);
    cell_t* words = block::push_only(0);
    std::unordered_set<uint32_t> seen;
    words_in(code, words, seen);
    block::append_cell(doc, words);
    static const char path[] = "system/catalog/errors";
    cell_t* get = scan(path, sizeof path - 1);
    cell_t b = *get;
    interpreter::eval_block(&b, false);
    block::append_cell(doc, stack::top - 1);
    std::vector<uint8_t> bytes = bytes_of(tulbin::encode(doc, true));
    stack::top = code;
    return bytes;
}

void emit_array(std::string& out, const char* name, const std::vector<uint8_t>& bytes) {
    out += "const uint8_t ";
    out += name;
    out += "[] = {";
    char hex[8];
    for (size_t i = 0; i < bytes.size(); i++) {
        if (i % 20 == 0) out += "\n   ";
        std::snprintf(hex, sizeof hex, " %u,", bytes[i]);
        out += hex;
    }
    out += "\n};\n\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-boot-image OUT.cpp\n");
        return 2;
    }
    start::boot_for_tests();
    boot::loading_q = false;  // as at stage 9, where the program scans the same text
    cell_t* first = stack::top;
    uint32_t n = 0;
    for (const boot::source_t* s = boot::sources; s->name; s++, n++) scan(s->text, s->size);
    std::vector<uint8_t> image = tulbin::encode_boot_image(first, n);
    stack::top = first;
    std::vector<uint8_t> specs = routine_specs();
    // The library itself, from its sources, makes the catalogue's object.
    collector::active_q = true;
    start::run_library();
    std::vector<uint8_t> errors = error_catalogue();

    std::string out = "// Generated by tools/make-boot-image.cpp from the library sources: do not edit.\n"
                      "#include \"program/boot-image.h\"\n\nnamespace {\n\n";
    emit_array(out, "image", image);
    emit_array(out, "specs", specs);
    emit_array(out, "errors", errors);
    out += "struct install_t {\n    install_t() {\n"
           "        start::boot_image = image;\n        start::boot_image_size = sizeof image;\n"
           "        start::routine_specs_image = specs;\n        start::routine_specs_image_size = sizeof specs;\n"
           "        start::catalogue_image = errors;\n        start::catalogue_image_size = sizeof errors;\n"
           "    }\n} install;\n\n}  // namespace\n";
    std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    if (std::rename(tmp.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
