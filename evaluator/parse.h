// The parse dialect: matches a series (any block type, any string type, binary!) against a
// grammar written as a block.
//
// The engine (parse-engine.cpp) is one iterative state machine over two shared stacks, so a
// grammar never recurses in C++: the series stack holds the inputs `into` descends through, the
// rule stack holds a record for every open rule block and every command waiting for its
// sub-rule. Both are blocks in the root block; a nested parse (from a paren or a trace callback)
// works above the enclosing run's records and leaves the stacks as it found them.
#pragma once
#include <cstdint>

#include "runtime/cell.h"

namespace parse {

void init();  // makes the two stacks (start-up)

struct run_opts_t {
    bool case_ = false;              // strict (case-sensitive) comparison
    int32_t part_end = 0;            // /part limit as an absolute input index; 0 or less: none
    const cell_t* callback = nullptr;  // /trace callback (a stable cell), or none
};

// Runs the rules over the input. The answer (logic!, or the block of an outermost collect
// without a target) is written to result, a cell the collector sees (a value-stack cell).
may_allocate void run_rules(const cell_t* input, const cell_t* rules, const run_opts_t& opts,
                            cell_t* result);

}  // namespace parse
