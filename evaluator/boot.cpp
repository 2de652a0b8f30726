// The library's top level: the embedded .tul sources (tools/boot-order.txt) are scanned and
// evaluated in order at start-up. Natives and actions are made by `make native! [spec index]`
// and `make action! [spec index]` lines in them; only `make` itself is set up here, with a
// plain spec, so that the first of those lines can run.
#include "evaluator/boot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "datatypes/context.h"
#include "datatypes/native.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/interp-internal.h"
#include "evaluator/lexer.h"
#include "evaluator/prepared.h"
#include "runtime/actions.h"
#include "runtime/error.h"
#include "runtime/platform/platform.h"
#include "runtime/print.h"
#include "runtime/stack.h"
#include "runtime/throw.h"

namespace boot {

bool library_q = false;

void load() {}

namespace {

// Scans UTF-8 text into a new block in the stack cell.
void scan_text(cell_t* dst, const char* text, size_t size) {
    *dst = cell::none();
    lexer::scan(dst, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(size));
}

}  // namespace

uint32_t body_index(const cell_t* code) {
    uint32_t n = alloc::buffer_of(code->w2)->tail / sizeof(cell_t);
    uint32_t tul = symbol::make("Tul");
    for (uint32_t k = code->w1; k + 1 < n; k++) {
        const cell_t* c = alloc::buffer_of(code->w2)->cells() + k;
        if (cell::is(c, type::word) && c->w2 == tul && cell::is(c + 1, type::block)) return k + 2;
    }
    return no_header;
}

namespace {

// Every datatype's word holds its datatype! value.
void set_type_words() {
    for (uint32_t id = 1; id <= datatype::top_id; id++) {
        cell_t* w = datatype::type_table[id].word;
        if (!w) continue;
        cell_t word = *w;
        cell_t value = cell::datatype(id);
        context::set(&word, &value);
    }
}

void set_up_make() {
    cell_t* spec = stack::push_slot();
    scan_text(spec, "type spec", 9);
    cell_t* make = native::push(type::action, spec, act::make);
    context::set_global(static_cast<int32_t>(symbol::make("make")), make);
    stack::top = spec;
}

}  // namespace

void run_top_level(const source_t* sources) {
    cell_t* base = stack::top;
    set_type_words();
    set_up_make();
    library_q = true;
    for (const source_t* s = sources; s->name; s++) {
        cell_t* code = stack::push_slot();
        scan_text(code, s->text, s->size);
        cell_t block = *code;
        uint32_t start = body_index(&block);
        if (start != no_header) block.w1 = start;
        interpreter::eval_block(&block, false);
        if (rt::pending) rt::check_pending();
        stack::top = base;
        prepared::note_boot_values();
    }
    library_q = false;
    interpreter::note_standard_operators();
    prepared::build_boot_lists();
}

}  // namespace boot

namespace console {

namespace {

bool read_file(const char* path, std::string& out) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

void print_text(const char* text) {
    console_out::print_line(text);
    console_out::flush();
}

// The position of "Tul", an optional "/System", white space and "[", or npos.
size_t find_header(const std::string& text) {
    for (size_t at = text.find("Tul"); at != std::string::npos; at = text.find("Tul", at + 1)) {
        size_t i = at + 3;
        if (text.compare(i, 7, "/System") == 0) i += 7;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n')) i++;
        if (i < text.size() && text[i] == '[') return at;
    }
    return std::string::npos;
}

}  // namespace

// Until the console exists: `tul script.tul [args]` checks the script's Tul header and
// evaluates it. Failures before evaluation end the process with status 1; an uncaught error
// prints its report and ends it with 254.
// The console's own launch replaces this one: delete it then (the link fails on the duplicate
// otherwise).
void launch() {
    int i = 1;
    while (i < platform::argc && std::strncmp(platform::argv[i], "--", 2) == 0) {
        bool end = std::strcmp(platform::argv[i], "--") == 0;
        i++;
        if (end) break;
    }
    if (i >= platform::argc) return;
    const char* path = platform::argv[i];
    std::string text;
    if (!read_file(path, text)) {
        print_text((std::string("*** Error: cannot open script: ") + path).c_str());
        std::exit(1);
    }
    size_t at = find_header(text);
    if (at == std::string::npos) {
        print_text("*** Error: Tul header not found!");
        std::exit(1);
    }
    cell_t* code = stack::push_slot();
    *code = cell::none();
    lexer::scan(code, reinterpret_cast<const uint8_t*>(text.data() + at),
                static_cast<uint32_t>(text.size() - at));
    // The code after the word Tul and its header block.
    uint32_t start = boot::body_index(code);
    if (start == boot::no_header) {
        bool system = text.find("Tul/System") != std::string::npos;
        print_text(system ? "*** Error: contains Tul/System code which requires compilation!"
                          : "*** Error: not a Tul program!");
        std::exit(1);
    }
    cell_t body = *code;
    body.w1 = start;
    // The preprocessor rewrites the script first; an error there prints its own lines and
    // ends the run with 254 (no console catch is set up here).
    cell_t w = interpreter::frame_word(symbol::make("expand-directives"));
    int32_t found = context::find_word(context::cell_of(context::global), word::symbol_of(&w), true);
    const cell_t* expand = found >= 0 ? context::value_at(context::global, found) : nullptr;
    if (expand && cell::is(expand, type::function)) {
        interpreter::call_with(expand, &body, 1);
        rt::check_pending();
    }
    interpreter::eval_block(&body, false);
    rt::check_pending();
}

}  // namespace console
