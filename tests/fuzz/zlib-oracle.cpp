#include "tests/fuzz/zlib-oracle.h"

#include <zlib.h>

#include <cstdlib>

// zlib's verdict: gzip members are read in turn, as `gzip -d` does; a zlib or raw stream must
// use the whole input for the two to be compared (our framing reads the trailer from the end).
oracle_t oracle(const uint8_t* in, size_t n, int format) {
    oracle_t r{false, {}, ""};
    z_stream z{};
    int wbits = format == 0 ? -15 : format == 1 ? 15 : 31;
    if (inflateInit2(&z, wbits) != Z_OK) std::abort();
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = static_cast<uInt>(n);
    uint8_t buf[65536];
    for (;;) {
        z.next_out = buf;
        z.avail_out = sizeof buf;
        int st = inflate(&z, Z_NO_FLUSH);
        r.out.insert(r.out.end(), buf, buf + (sizeof buf - z.avail_out));
        if (st == Z_STREAM_END) {
            if (format == 2 && z.avail_in > 0) {
                inflateReset(&z);
                continue;
            }
            r.ok = format == 0 || z.avail_in == 0;
            break;
        }
        if (st != Z_OK) {
            r.message = z.msg ? z.msg : "";
            break;
        }
        if (z.avail_in == 0 && z.avail_out != 0) {
            r.message = "cut short";
            break;
        }
    }
    inflateEnd(&z);
    return r;
}

