// libFuzzer target over the Draw and rich-text dialects. Each input becomes a small block of
// Draw and rich-text words, points, numbers, tuples, strings, labels, paths, markers and nested
// blocks (sometimes holding itself), which goes to `draw` on images (one of them zero-sized)
// and to `rtd-layout`. Each must give a result or one of the dialects' own errors (or, for a
// rich-text source that holds itself, parse's own stack limit): any other error, a crash, a
// hang, a sanitizer report or a fatal exit is a fault. The first byte picks how often the
// collector runs.
//
// Build:  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTUL_FUZZ=ON
//         -DTUL_SANITIZE=ON && cmake --build build-fuzz --target draw-rtd-fuzz
// Run:    build-fuzz/tests/fuzz/draw-rtd-fuzz -max_total_time=600 -timeout=30 CORPUS
// Show the script of an input:  TUL_FUZZ_SHOW=1 build-fuzz/tests/fuzz/draw-rtd-fuzz INPUT
#include <cstdint>
#include <cstdlib>
#include <string>

#include "datatypes/context.h"
#include "datatypes/symbol.h"
#include "tests/fuzz/script-fuzz.h"

namespace {

const char* const tokens[] = {
    // Draw commands and their words
    "pen", "fill-pen", "box", "line", "triangle", "circle", "ellipse", "text", "font",
    "line-width", "line-join", "line-cap", "line-pattern", "polygon", "arc", "curve", "spline",
    "image", "anti-alias", "shadow", "clip", "shape", "rotate", "scale", "translate", "skew",
    "transform", "push", "matrix", "reset-matrix", "invert-matrix", "off", "closed", "linear",
    "radial", "diamond", "pattern", "bitmap", "pad", "repeat", "reflect", "tile", "flip-x",
    "round", "border", "crop", "replace", "inset", "move", "hline", "vline", "qcurve", "qcurv",
    "curv", "close", "sweep", "large", "'pen", "'fill-pen", "'line",
    // rich-text markers
    "b", "i", "u", "s", "f", "bg", "bold", "italic", "underline", "strike", "font", "/b", "/i",
    "/u", "/s", "/f", "/bg", "/bold", "<b>", "</b>", "<i>", "</i>", "<font>", "</font>", "<bg>",
    "</bg>", "b/i", "u/blue/s", "i/b/green", "b/x",
    // values
    "0x0", "1x1", "3x2", "-5x7", "100000x-3", "2147483647x-2147483648", "(1.5, 2.5)",
    "0", "1", "2", "-3", "12", "2.5", "1e300", "50%", "blue", "green", "tul", "zzq", "#f00",
    "#zz", "1.2.3", "0.0.255", "1.2.3.255", "\"a\"", "\"xy^/z\"", "\"\"", "#\"c\"", "p:", "q:",
    "none", "true", "(1)", "fnt", "img",
};
constexpr size_t token_count = sizeof(tokens) / sizeof(tokens[0]);

// Tokens and balanced nested blocks from the bytes; depth and length bounded.
std::string block_of(const uint8_t* data, size_t size, size_t& pos, int depth) {
    std::string out = "[";
    int n = 0;
    while (pos < size && n < 40) {
        uint8_t b = data[pos++];
        if (b == 255) break;  // ends this block
        if (b >= 250 && depth < 4) {
            out += block_of(data, size, pos, depth + 1);
        } else {
            out += tokens[b % token_count];
        }
        out += ' ';
        n++;
    }
    return out + "]";
}

std::string script_of(const uint8_t* data, size_t size) {
    size_t pos = 1;
    std::string blk = block_of(data, size, pos, 0);
    std::string out;
    out += "fuzz-fault: false\n";
    out += "fnt: make font! [color: 1.2.3] img: make image! 2x2\n";
    out += "d: either system/view/platform [:draw] [func [i b] [_gui-draw-image i b i]]\n";
    out += "blk: " + blk + "\n";
    if (size > 1 && data[1] & 1) out += "append/only blk blk\n";
    out += "ok: [draw-invalid draw-infinite rtd-invalid-syntax rtd-no-match parse-stack]\n";
    out += "foreach code [[d make image! 6x3 blk] [d make image! 0x3 blk] [rtd-layout/only blk]\n"
           "    [rtd-layout/with blk make face! [type: 'rich-text]]][\n"
           "  if error? e: try code [unless find ok e/id [fuzz-fault: e/id]]\n"
           "]\n";
    return out;
}

// The script's verdict, read once its run is over (the interpreter's thread is waiting).
void check_verdict() {
    int32_t sym = static_cast<int32_t>(symbol::make("fuzz-fault"));
    const cell_t* v = context::value_of_symbol(sym, context::global);
    if (v && !cell::is(v, type::logic) && !cell::is(v, type::unset)) {
        std::fprintf(stderr, "draw-rtd-fuzz: an error outside the dialects' own\n");
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    script_fuzz::test_one(script_of, data, size, 200000);
    check_verdict();
    return 0;
}
