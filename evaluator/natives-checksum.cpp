// checksum: CRC-32, Adler-32, the Internet checksum, digests and HMACs of text, binary data or a
// file's content, computed by the checksum service (services/digests.h) through its hooks.
#include <string>

#include "datatypes/binary.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "datatypes/words.h"
#include "evaluator/natives.h"
#include "runtime/collector.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/stack.h"

namespace natives {

namespace {

constexpr int32_t method_hash = -1, method_unknown = -2;

// The method of a word, compared without case: a hooks::checksum_method, method_hash, or
// method_unknown.
int32_t method_of(const cell_t* word) {
    static const struct {
        const char* name;
        int32_t method;
    } names[] = {{"tcp", hooks::tcp},       {"md5", hooks::md5},       {"sha1", hooks::sha1},
                 {"crc32", hooks::crc32},   {"adler32", hooks::adler32}, {"sha256", hooks::sha256},
                 {"sha384", hooks::sha384}, {"sha512", hooks::sha512}, {"hash", method_hash}};
    static uint32_t symbols[std::size(names)] = {};
    if (!symbols[0])
        for (size_t i = 0; i < std::size(names); i++) symbols[i] = symbol::resolve(symbol::make(names[i].name));
    uint32_t s = symbol::resolve(static_cast<uint32_t>(word::symbol_of(word)));
    for (size_t i = 0; i < std::size(names); i++)
        if (symbols[i] == s) return names[i].method;
    return method_unknown;
}

bool checksum_method_q(int32_t m) { return m == hooks::tcp || m == hooks::crc32 || m == hooks::adler32; }

}  // namespace

uint32_t checksum_entry(int, const int32_t* refs) {
    // data [binary! string! file!], method [word!]; refs: /with spec [any-string! binary! integer!]
    cell_t* data = arg(0);
    cell_t* method_word = arg(1);
    cell_t* spec = refs[0] >= 0 ? arg(refs[0]) : nullptr;
    std::string text;  // a string's UTF-8 bytes
    if (cell::is(data, type::file)) {
        read_opts_t opts;
        opts.binary = true;
        cell_t content = *hooks::file_read(data, opts);
        *data = content;  // the frame keeps it alive
    } else if (!cell::is(data, type::binary)) {
        binary::bytes_of(data, -1, false, false, text);
    }
    int32_t method = method_of(method_word);
    if (method == method_unknown) fire(err::script_invalid_arg, method_word);
    if (checksum_method_q(method)) {
        if (spec) fire(err::script_invalid_refine_arg, words::ref::with, method_word);
    } else if (!spec) {
        if (method == method_hash) fire(err::script_invalid_refine_arg, words::ref::with, method_word);
    } else if (cell::is(spec, type::integer)) {
        // A hash-table size: no such hash is defined, so it is not done (rather than a 0 that
        // looks like a result).
        fire(err::internal_not_done);
    } else if (!cell::is(spec, type::string) && !cell::is(spec, type::binary)) {
        fire(err::script_invalid_arg, spec);
    } else if (method == method_hash) {
        fire(err::script_invalid_refine_arg, words::ref::with, spec);
    }
    std::string key;
    if (spec) binary::bytes_of(spec, -1, false, false, key);
    // No allocation from here to the call: a binary is read in place.
    const uint8_t* bytes = cell::is(data, type::binary) ? binary::rs_head(data)
                                                         : reinterpret_cast<const uint8_t*>(text.data());
    size_t n = cell::is(data, type::binary) ? static_cast<size_t>(binary::rs_length_q(data)) : text.size();
    if (checksum_method_q(method)) {
        *arg(0) = cell::integer(static_cast<int32_t>(hooks::checksum_of(method, bytes, n)));
    } else {
        uint8_t out[64];
        const uint8_t* k = spec ? reinterpret_cast<const uint8_t*>(key.data()) : nullptr;
        int32_t size = hooks::digest_of(method, bytes, n, k, key.size(), out);
        if (size < 0) {
            cell_t w = *method_word;
            fire(err::internal_not_here, &w);
        }
        cell_t r = *binary::load(out, static_cast<uint32_t>(size));
        *arg(0) = r;
    }
    stack::top = arg(1);
    return 0;
}

}  // namespace natives
