// Tulbin's entry points: the document header, compressed bodies, the codec's decode, the boot
// image loader, and the routines the `tulbin` codec calls.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/none.h"
#include "evaluator/routines.h"
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/heap.h"
#include "runtime/print.h"
#include "runtime/stack.h"
#include "services/compress.h"
#include "services/tulbin-internal.h"
#include "services/tulbin-read.h"
#include "services/tulbin.h"

namespace tulbin {

namespace {

constexpr size_t header_size = 8;

// Decompressed data, freed however the reading ends.
struct owned_t {
    uint8_t* p = nullptr;
    ~owned_t() {
        if (p) heap::free(p);
    }
};

[[noreturn]] void boot_failure(const char* line) {
    console_out::print_line(line);
    console_out::flush();
    std::exit(1);
}

// A document being read: its header checked, its body opened. The image read at start-up
// stays open while the library's sources are evaluated in turn.
struct document_t {
    owned_t unpacked;
    std::unique_ptr<reader_t> reader;
};

// Reads the header and opens the body; `boot` selects boot mode, `arg` is invalid-data's
// argument.
void open_document(document_t& doc, const uint8_t* data, size_t length, cell_t* out, bool boot,
                   const cell_t* arg) {
    collector::held_cell argument(arg ? *arg : cell::none());
    auto invalid = [&](const char* boot_line) {
        if (boot) boot_failure(boot_line);
        fire(err::script_invalid_data, &argument.value);
    };
    if (length < header_size || std::memcmp(data, "TULBIN", 6) != 0) invalid("Error: Not a Tulbin file!");
    uint8_t flags = data[7];
    const uint8_t* body = data;
    size_t size = length, start = header_size;
    if (flags & flag_compressed) {
        uint32_t n = 0;
        if (length - header_size >= 4) std::memcpy(&n, data + header_size, 4);
        if (n > length - header_size - 4) n = 0;
        int32_t produced = 0;
        if (n > 0) doc.unpacked.p = compress::zstd_decompress_alloc(data + header_size + 4, n, &produced);
        if (!doc.unpacked.p) invalid("Error: Tulbin compressed data corrupted!");
        body = doc.unpacked.p;
        size = static_cast<size_t>(produced);
        start = 0;
    }
    doc.reader = std::make_unique<reader_t>(body, size, boot);
    try {
        doc.reader->open(start, (flags & flag_compact) != 0, (flags & flag_symbols) != 0, out);
    } catch (const reader_t::short_body&) {
        invalid("Error: Not a Tulbin file!");
    }
}

void decode_bytes(const uint8_t* data, size_t length, cell_t* out, const cell_t* arg) {
    document_t doc;
    open_document(doc, data, length, out, false, arg);
    while (doc.reader->next()) {
    }
}

document_t boot_document;

void encode_routine(cell_t* args) {
    cell_t* doc = encode(&args[0], logic::get(&args[1]));
    args[0] = *doc;
}

void decode_routine(cell_t* args) {
    cell_t* v = decode_payload(&args[0]);
    args[0] = *v;
}

}  // namespace

void decode(const uint8_t* data, size_t length, cell_t* out) {
    // The bytes may sit in a buffer the collector moves: the reader keeps its own copy.
    std::vector<uint8_t> doc(data, data + length);
    codec_q = true;
    decode_bytes(doc.data(), doc.size(), out, nullptr);
}

cell_t* decode_payload(const cell_t* payload) {
    // The input stays on the stack while the result is made: a binary read from a file has no
    // other holder, and the collector would take it.
    cell_t* input = stack::push(payload);
    if (cell::is(input, type::file) || cell::is(input, type::url)) {
        // The content read as binary, through the type's own read.
        auto read = actions::get_action<slot::read>(cell::type_of(input), act::read);
        cell_t content = *read(input, {.binary = true});
        *input = content;
        stack::top = input + 1;
    }
    if (!cell::is(input, type::binary) || binary::rs_length_q(input) <= 10)
        fire(err::script_invalid_data, input);
    cell_t* out = block::push_only(0);
    std::vector<uint8_t> doc(binary::rs_head(input), binary::rs_head(input) + binary::rs_length_q(input));
    codec_q = true;
    decode_bytes(doc.data(), doc.size(), out, input);
    if (block::length(out) == 1) *out = *block::rs_head(out);
    return out;
}

void open_boot_image(const uint8_t* image, size_t length, cell_t* out) {
    codec_q = false;
    boot_document = document_t{};
    open_document(boot_document, image, length, out, true, nullptr);
}

bool next_boot_value() {
    // The collector stays off while a record is read: the reader's boot mode keeps raw cells.
    bool active = collector::active_q;
    collector::active_q = false;
    bool more = boot_document.reader->next();
    collector::active_q = active;
    if (!more) boot_document = document_t{};
    return more;
}

void init() {
    routines::add({"tulbin-encode",
                   R"("Encodes a value as a Tulbin document" data [any-type!] compact? [logic!] return: [binary!])",
                   encode_routine, type::binary});
    routines::add({"tulbin-decode", R"("Decodes a Tulbin document" payload [any-type!])", decode_routine});
}

}  // namespace tulbin
