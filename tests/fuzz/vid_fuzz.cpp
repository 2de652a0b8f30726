// libFuzzer target over the layout dialect. Each input becomes a small block of style names,
// layout keywords, face options, pairs, strings, issues, tuples, numbers, unknown words and
// nested blocks, laid out once with silent errors off (a face tree or a VID error is the
// answer) and once with them on (the layout stops at the error and finishes what it placed).
// Errors are expected and caught; crashes, hangs, sanitizer reports and fatal exits are faults.
// The first byte picks how often the collector runs.
//
// Build:  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTUL_FUZZ=ON
//         -DTUL_SANITIZE=ON && cmake --build build-fuzz --target vid-fuzz
// Run:    build-fuzz/tests/fuzz/vid-fuzz -max_total_time=600 -timeout=30 CORPUS
// Show the script of an input:  TUL_FUZZ_SHOW=1 build-fuzz/tests/fuzz/vid-fuzz INPUT
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/script-fuzz.h"

namespace {

const char* const tokens[] = {
    // styles
    "window", "base", "button", "text", "field", "area", "rich-text", "toggle", "check", "radio",
    "progress", "slider", "scroller", "camera", "calendar", "text-list", "drop-list",
    "drop-down", "panel", "group-box", "tab-panel", "h1", "h5", "box", "image",
    // layout keywords and the header
    "across", "below", "return", "space", "origin", "at", "pad", "do", "react", "later",
    "style", "title", "size", "backdrop", "s1:", "s2:", "s1", "s2", "f:", "f",
    // options
    "left", "center", "right", "top", "middle", "bottom", "bold", "italic", "underline",
    "strike", "extra", "data", "draw", "font", "para", "wrap", "no-wrap", "focus", "font-name",
    "font-size", "font-color", "font-weight", "options", "loose", "all-over", "password",
    "hidden", "disabled", "select", "rate", "now", "default", "hint", "cursor", "init", "with",
    "tight", "on-click", "on-down", "on-time", "on-enter", ":form",
    // values
    "0x0", "1x1", "5x2", "-3x4", "200x100", "(1.5, 2)", "0", "1", "2", "-1", "30", "1.5",
    "50%", "true", "0:0:1", "\"\"", "\"OK\"", "\"Cancel\"", "\"a^/bc\"", "#f00", "#zz",
    "#00ff00aa", "255.0.0", "blue", "1.2.3.4", "#\"x\"", "foo", "'lit", "a/b", "%nofile",
    "[\"A\" [button] \"B\" [text]]", "[pen #00f p: box 0x0 2x2]", "[size: 9]", "[x: 1]",
    "none", "@origin"};

std::string script_of(const uint8_t* data, size_t size) {
    std::string spec;
    std::vector<char> closers;
    for (size_t i = 1; i < size && i < 1 + 80; i++) {
        uint8_t b = data[i];
        if (b < 16 && closers.size() < 6) {
            spec += " [";
            closers.push_back(']');
        } else if (b < 28 && !closers.empty()) {
            spec += " ]";
            closers.pop_back();
        } else {
            spec += ' ';
            spec += tokens[b % (sizeof tokens / sizeof *tokens)];
        }
    }
    while (!closers.empty()) {
        spec += " ]";
        closers.pop_back();
    }
    std::string out;
    for (const char* silent : {"false", "true"}) {
        out += "system/view/silent?: " + std::string(silent) + "\n";
        out += "r: try [layout [" + spec + "]]\n";
        out += "unless any [object? :r error? :r] [print \"layout gave\" probe :r]\n";
        out += "try [layout/only/tight [" + spec + "]]\n";
    }
    out += "system/view/silent?: false\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return script_fuzz::test_one(script_of, data, size, 400000);
}
