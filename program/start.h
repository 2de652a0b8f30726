// The start-up sequence: brings every module up in a fixed order and runs the console.
#pragma once

namespace start {
// test_hook: only the test build of the program (tests/hooks) passes one; it runs on the
// interpreter's thread before stage 4, inside the root frame.
int entry(int argc, char** argv, void (*test_hook)() = nullptr);
// Stages 4 and 5 only, for C++ tests that need a running heap, symbols and types.
void boot_for_tests();
}
