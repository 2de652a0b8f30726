// The .tul sources embedded in the program at build time (tools/embed.cmake), in the order
// tools/boot-order.txt gives; the start-up sequence hands them to the evaluator.
#pragma once
#include "evaluator/top-level.h"

namespace boot {

extern const source_t sources[];  // ends with a {nullptr} entry

}  // namespace boot
