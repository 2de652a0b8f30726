// The .tul sources embedded in the program at build time (tools/embed.cmake).
#pragma once
#include <cstddef>

namespace boot {

struct source_t {
    const char* name;
    const char* text;
    std::size_t size;
};

extern const source_t sources[];  // ends with a {nullptr} entry

}  // namespace boot
