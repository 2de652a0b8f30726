// The method words of the coders.
#include "services/compress.h"

#include "datatypes/symbol.h"

namespace compress {

uint32_t zlib_symbol = 0, deflate_symbol = 0, gzip_symbol = 0, zstd_symbol = 0;

void init_method_words() {
    zlib_symbol = symbol::resolve(symbol::make("zlib"));
    deflate_symbol = symbol::resolve(symbol::make("deflate"));
    gzip_symbol = symbol::resolve(symbol::make("gzip"));
    zstd_symbol = symbol::resolve(symbol::make("zstd"));
}

}  // namespace compress
