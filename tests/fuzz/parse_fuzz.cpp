// libFuzzer target over the parse dialect. Each input becomes a short script of parse calls:
// the input bytes as the parse input (string, binary and block forms) under fixed grammars that
// reach every command (recursion through words, collect into, changes of the input), and small
// random rule blocks made of keywords, literals, datatypes, counts and sub-blocks (no `while`
// and no parens, so every run ends). Errors are expected and caught; crashes, hangs, sanitizer
// reports and fatal exits are faults. The first byte picks how often the collector runs.
//
// Build:  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTUL_FUZZ=ON
//         -DTUL_SANITIZE=ON && cmake --build build-fuzz --target parse-fuzz
// Run:    build-fuzz/tests/fuzz/parse-fuzz -max_total_time=600 -timeout=30 CORPUS
// Show the script of an input:  TUL_FUZZ_SHOW=1 build-fuzz/tests/fuzz/parse-fuzz INPUT
#include <cstdint>
#include <string>
#include <vector>

#include "tests/fuzz/script-fuzz.h"

namespace {

// ---- scripts ----------------------------------------------------------------------------------

const char prelude[] =
    "cs: make bitset! \"ab,\" nd: complement make bitset! \"[]\" x: y: none t: copy \"\" "
    "r: [\"[\" any r \"]\" | some nd] "
    "cell: [copy x any [\"a\" | \"b\" | \"c\"]] row: [cell any [\",\" cell] opt \"^/\"]\n";

// Grammars that do not depend on the input's shape; [I] stands for the input.
const char* const fixed[] = {
    "parse [I] [any r]",
    "parse [I] [collect [any [keep some cs | skip]]]",
    "parse [I] [some row]",
    "parse/case [I] [any [thru \"b\" | to \",\" skip | skip]]",
    "parse copy [I] [any [change \"a\" \"xy\" | remove \",\" | insert \"-\" skip | skip]]",
    "parse [I] [collect into t [any [keep pick 2 skip | keep skip]]]",
    "parse [I] [any [ahead \"a\" copy x 2 skip | not \"b\" skip | set y skip]]",
    "parse/part [I] [any [cs | skip] end] 3",
    "parse [I] [any [p: skip :p skip]]",
};

// Tokens of random rules: keywords (no while, no parens), literals, types, words, counts.
const char* const tokens[] = {
    "any", "some", "opt", "to", "thru", "copy x", "set y", "not", "ahead", "into", "collect",
    "collect set x", "collect into t", "collect after t", "keep", "keep pick", "remove",
    "insert", "insert only", "change", "change only", "quote", "case true", "case false", "end",
    "none", "break", "reject", "fail", "skip", "|", "|", "\"a\"", "\"ab\"", "\"\"", "#\"a\"",
    "#\",\"", "cs", "nd", "<a>", "#{61}", "0", "1", "2", "3", "-1", "1 2", "2 1", "integer!",
    "word!", "string!", "any-string!", "block!", "'a", "a/b", "x", "p:", ":p", "r", "cell",
    "1.5", "[a]", "q",
};

std::string escaped(const uint8_t* p, size_t n) {
    static const char alphabet[] = "abc,[]^/ 1<>A";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        char c = alphabet[p[i] % (sizeof alphabet - 1)];
        if (c == '^') s += "^/";
        else s += c;
    }
    return s;
}

std::string script_of(const uint8_t* data, size_t size) {
    std::string out = prelude;
    if (size < 2) return out;
    size_t split = 1 + data[1] % (size - 1);  // input bytes, then rule bytes
    std::string text = escaped(data + 2, split > 2 ? split - 2 : 0);
    const std::string inputs[] = {"\"" + text + "\"", "to binary! \"" + text + "\"",
                                  "transcode \"" + text + "\"", "reduce [\"" + text + "\" [a b]]"};
    // Every fixed grammar over the string form, then the random rule over each form.
    for (const char* g : fixed) {
        std::string line = g;
        line.replace(line.find("[I]"), 3, inputs[0]);
        out += "try [" + line + "]\n";
    }
    std::string rule;
    std::vector<char> closers;
    for (size_t i = split; i < size && i < split + 60; i++) {
        uint8_t b = data[i];
        if (b < 20) {
            rule += " [";
            closers.push_back(']');
        } else if (b < 34 && !closers.empty()) {
            rule += " ]";
            closers.pop_back();
        } else {
            rule += ' ';
            rule += tokens[b % (sizeof tokens / sizeof *tokens)];
        }
    }
    while (!closers.empty()) {
        rule += " ]";
        closers.pop_back();
    }
    for (const std::string& in : inputs) {
        out += "try [parse " + in + " [" + rule + "]]\n";
        out += "try [parse/case copy/deep " + in + " [" + rule + "]]\n";
    }
    out += "try [parse \"\" [" + rule + "]]\n";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return script_fuzz::test_one(script_of, data, size);
}
