// libFuzzer target over the evaluator: every input becomes a script built from the language's
// own tokens (the natives, actions and functions the boot made, with their refinements as
// paths; literals of every type the lexer loads; words, set-words and the like over a few
// variables; nested blocks and parens), which is loaded and evaluated. Errors are expected and
// caught; crashes, hangs, sanitizer reports and fatal exits are faults.
//
// The first input byte picks how often the collector runs and moves every buffer (or not at
// all), so collections fall at random points; scripts may also call `recycle` themselves.
// The build defines TUL_FUZZ_HOOKS: every call and block evaluation spends a step of a budget,
// and a script whose budget runs out (or that reaches a part not built yet) stops as quit does.
// The series memory is capped, so runaway allocation raises no-memory.
//
// Build:  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTUL_FUZZ=ON
//         -DTUL_SANITIZE=ON && cmake --build build-fuzz --target eval-fuzz
// Run:    build-fuzz/tests/fuzz/eval-fuzz -max_total_time=1800 -timeout=30 CORPUS
// Show the script of an input:  TUL_FUZZ_SHOW=1 build-fuzz/tests/fuzz/eval-fuzz INPUT
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datatypes/symbol.h"
#include "tests/fuzz/script-fuzz.h"

namespace {

// ---- the dictionary ---------------------------------------------------------------------------

// Words that would reach outside the process or wait on it.
const char* const denied[] = {"quit", "q", "halt", "wait", "call", "browse", "input", "ask",
                              "confirm", "read", "write", "delete", "rename", "make-dir",
                              "change-dir", "save", "launch", "echo", "open", "secure",
                              "set-env", "do-file", "list-dir", "what-dir", "cd", "ls",
                              "quit-return", "read-clipboard", "write-clipboard", "_save-cfg",
                              "_private-dir", "_private-write", "_private-set-aside"};

// Literals of every loadable type (those the lexer refuses are dropped at start-up), extremes
// first.
const char* const literals[] = {
    "0", "1", "-1", "2", "3", "7", "10", "100", "255", "256", "65535", "1000000",
    "2147483647", "-2147483648", "-2147483647", "1073741824", "0.0", "-0.0", "0.5", "1.5",
    "-2.5", "1e308", "-1e308", "4.9e-324", "1e-10", "3.141592653589793", "\"\"", "\"abc\"",
    "\"a b c\"", "\"^(1F600)x\"", "{multi^/line}", "\"^@\"", "#\"a\"", "#\"^@\"", "#\"^(10FFFF)\"",
    "#{}", "#{00FF}", "#{DEADBEEF}", "#issue", "#1", "/part", "/only", "/skip", "/deep", "/all",
    "/compare", "/into", "/local", "/case", "/reverse", "/any", "/with", "/next", "/dup",
    "%file.txt", "http://x.y/z", "<tag>", "a@b.c", "1x2", "-3x4", "12:00", "1:02:03.5",
    "1-Jan-2000", "$1.50", "50%", "1.2.3", "255.255.255.0", "@ref", "#(a: 1)", "1.5x2.5",
    "none", "true", "false"};

// Variables, and the shapes the language gives a word.
const char* const variables[] = {"a", "b", "c", "d", "f", "g", "s", "x", "y", "z"};

// Phrases that set up the interesting cases in few tokens.
const char* const phrases[] = {
    "func [a b]", "func [a b c]", "func [x y] [x < y]", "func [x y] [x <= y]",
    "func [a] [throw a]", "func [a b] [break]", "func [] [return 1]", "function [a]",
    "does", "has [x]", "make op! :f", "to paren! []", "append/only b b", "append/only c c",
    "reflect :f 'spec", "reflect :f 'body", "reflect :f 'words", "'spec", "'body", "'words",
    "clear b", "clear head b", "recycle", "try", "catch", "loop 3", "repeat i 3", "while",
    "sort/compare", "sort/compare/skip", "sort/compare/skip/all", "sort/part", "copy/deep",
    "transcode/trace", "make error! [type: 'user id: 'message arg1: (", "catch/name",
    "throw/name", "break/return", "do/next", "compose/deep", "reduce/into", "compose/into",
    "change/part", "insert/dup", "append/dup", "copy/part", "take/part", "find/part",
    "remove/part", "reverse/part", "func [a /r b]", "[a < b]", "[a > b]", "-2147483648",
    // Changes between two runs of prepared code: a callee, an operator, a control native, a
    // plain word turned into a callee, the running code.
    "f: :g", "g: :f", "f: func [x] [x + 1]", "f: does [x]", "x: :f", "x: func [a] [a]",
    "+: :-", "<: :>", "if: :unless", "either: :if", "loop: :repeat", "unset 'x", "do b",
    "loop 2 [do b]", "b: [x: x + 1]", "append b [f]", "insert b [x:]", "bind b 'f",
    "while [x < 3] [x: x + 1]", "x: x + 1", "x < 3", "repeat x 2", "loop 2", "until [x > 3]"};

std::vector<std::string> dictionary;

bool denied_q(const std::string& w) {
    for (const char* d : denied)
        if (w == d) return true;
    return false;
}

bool loads_q(const std::string& text) {
    cell_t* dst = stack::push_slot();
    *dst = cell::unset();
    bool ok = stack::attempt([&] {
        lexer::scan(dst, reinterpret_cast<const uint8_t*>(text.data()),
                    static_cast<uint32_t>(text.size()), {});
    });
    stack::top = dst;
    return ok;
}

// The refinements of a callable's spec, as path tokens after its name.
void add_refinements(const std::string& name, const cell_t* fn) {
    alloc::series_buffer_t* b = alloc::buffer_of(fn->w2);
    std::vector<std::string> refs;
    for (uint32_t i = 0; i < b->tail / sizeof(cell_t); i++) {
        const cell_t* v = b->cells() + i;
        if (cell::is(v, type::refinement)) refs.push_back(symbol::utf8_of(v->w2));
    }
    for (size_t i = 0; i < refs.size(); i++) {
        dictionary.push_back(name + "/" + refs[i]);
        if (i + 1 < refs.size()) dictionary.push_back(name + "/" + refs[i] + "/" + refs[i + 1]);
    }
}

void build_dictionary() {
    alloc::node_t g = context::global;
    int32_t n = context::word_count(g);
    for (int32_t i = 0; i < n; i++) {
        const cell_t* v = context::value_at(g, i);
        if (!v || cell::is(v, type::unset)) continue;
        std::string name = symbol::utf8_of(context::word_at(g, i)->w2);
        if (name.empty() || denied_q(name)) continue;
        dictionary.push_back(name);
        uint32_t t = cell::type_of(v);
        if (t == type::native || t == type::action || t == type::function) add_refinements(name, v);
    }
    for (const char* l : literals)
        if (loads_q(l)) dictionary.push_back(l);
    for (const char* p : phrases) dictionary.push_back(p);
    for (int k = 0; k < 4; k++)  // the variables more often than the rest
        for (const char* v : variables) {
            std::string w = v;
            dictionary.push_back(w);
            dictionary.push_back(w + ":");
            if (k == 0) {
                dictionary.push_back(":" + w);
                dictionary.push_back("'" + w);
                dictionary.push_back(w + "/1");
                dictionary.push_back(w + "/2:");
                dictionary.push_back(w + "/(1)");
            }
        }
}

// ---- scripts ----------------------------------------------------------------------------------

// Every script starts with values in its variables.
const char prelude[] =
    "a: [1 2 3] b: copy [x y z] c: copy \"abc\" d: [a [b (c)] d] s: copy [] "
    "f: func [x y] [x] g: func [a b c] [c] x: 1 y: 2.5 z: 'a\n";

// Bits 4-5 of the first byte run the body twice for some inputs, so that its blocks run
// prepared the second time (blocks are prepared on their second evaluation): once as a loop's
// body, once as a function's body called twice.
std::string script_of(const uint8_t* data, size_t size) {
    std::string out = prelude;
    int twice = size ? (data[0] >> 4) & 3 : 0;
    if (twice == 2) out += "loop 2 [\n";
    if (twice == 3) out += "fuzz-body: does [\n";
    std::vector<char> closers;
    constexpr size_t max_tokens = 400;
    size_t tokens = 0;
    for (size_t i = 1; i < size && tokens < max_tokens; i++, tokens++) {
        uint8_t b = data[i];
        if (b < 10) {
            out += " [";
            closers.push_back(']');
        } else if (b < 16) {
            out += " (";
            closers.push_back(')');
        } else if (b < 28) {
            if (!closers.empty()) {
                out += ' ';
                out += closers.back();
                closers.pop_back();
            }
        } else if (b < 30) {
            out += '\n';
        } else {
            uint32_t k = static_cast<uint32_t>(b - 30) << 8;
            if (i + 1 < size) k |= data[++i];
            out += ' ';
            out += dictionary[k % dictionary.size()];
        }
    }
    while (!closers.empty()) {
        out += ' ';
        out += closers.back();
        closers.pop_back();
    }
    out += '\n';
    if (twice == 2) out += "]\n";
    if (twice == 3) out += "]\nfuzz-body fuzz-body\n";
    return out;
}

// The dictionary comes from the booted library's words.
void after_boot() {
    build_dictionary();
    if (std::getenv("TUL_FUZZ_WORDS"))
        for (const std::string& w : dictionary) std::fprintf(stderr, "%s\n", w.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return script_fuzz::test_one(script_of, data, size, 20000, after_boot);
}
