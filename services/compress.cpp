// The method words of the coders, and the hook through which the natives reach the coders.
#include "services/compress.h"

#include "datatypes/symbol.h"
#include "runtime/hooks.h"
#include "services/zstd-decode.h"

namespace compress {

// Ties each compression method word to its encoder and decoder, and offers that lookup to the
// runtime as a hook. The symbols are 0 until init_method_words fills them, so init does that
// before installing coders_of.
uint32_t zlib_symbol = 0, deflate_symbol = 0, gzip_symbol = 0, zstd_symbol = 0;

void init_method_words() {
    zlib_symbol = symbol::resolve(symbol::make("zlib"));
    deflate_symbol = symbol::resolve(symbol::make("deflate"));
    gzip_symbol = symbol::resolve(symbol::make("gzip"));
    zstd_symbol = symbol::resolve(symbol::make("zstd"));
}

namespace {
hooks::coders_t coders_of(uint32_t symbol) {
    // The stored symbols are resolved too, so plain equality is enough.
    uint32_t s = symbol::resolve(symbol);
    if (s == zlib_symbol) return {hooks::coders_t::zlib, zlib_compress, zlib_decompress};
    if (s == deflate_symbol) return {hooks::coders_t::deflate, deflate, inflate};
    if (s == gzip_symbol) return {hooks::coders_t::gzip, gzip_compress, gzip_decompress};
    if (s == zstd_symbol)
        return {hooks::coders_t::zstd, zstd_compress, zstd_decompress, zstd_decompress_growing};
    // An unknown word is reported as kind `none` with null coders, which must not be called.
    return {hooks::coders_t::none, nullptr, nullptr};
}
}  // namespace

void init() {
    init_method_words();
    hooks::compress_coders = coders_of;
}

}  // namespace compress
