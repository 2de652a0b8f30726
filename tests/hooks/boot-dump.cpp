// Stages 4 to 9 of the program's start-up, then every global word with its molded value,
// sorted: the test that compares start-up from the boot image with start-up from the sources
// runs it both ways (tests/services/tulbin_boot_test.cpp).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/string.h"
#include "datatypes/symbol.h"
#include "program/boot-image.h"
#include "program/start.h"
#include "runtime/collector.h"
#include "runtime/platform/platform.h"
#include "runtime/root.h"
#include "runtime/actions.h"
#include "runtime/stack.h"

namespace {

void dump() {
    std::vector<std::string> lines;
    int32_t n = context::word_count(context::global);
    for (int32_t i = 0; i < n; i++) {
        uint32_t len = 0;
        const char* text = symbol::utf8_of(context::word_at(context::global, i)->w2, &len);
        std::string name(text, len);  // before molding moves the symbol's buffer
        cell_t* value = stack::push(context::value_at(context::global, i));
        cell_t* buf = string::push_utf8("");
        actions::mold_value(value, buf, {.all = true});
        lines.push_back(name + ": " + string::to_utf8(buf));
        stack::top = value;
    }
    std::sort(lines.begin(), lines.end());
    for (const std::string& l : lines) std::printf("%s\n", l.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    // The same program name for both builds: mold picks quotes or braces by a string's
    // length, so paths of different lengths would mold differently.
    char name[] = "PROGRAM";
    argv[0] = name;
    platform::start(argc, argv);
    return platform::run_on_big_stack([] {
        start::boot_for_tests();
        collector::active_q = true;
        boot::loading_q = false;
        start::run_library();
        dump();
        return 0;
    });
}
