// The start-up sequence: brings every module up in a fixed order and runs the console.
#pragma once

namespace start {
int entry(int argc, char** argv);
// Stages 4 and 5 only, for C++ tests that need a running heap, symbols and types.
void boot_for_tests();
}
