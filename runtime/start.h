// The start-up sequence: brings every module up in a fixed order and runs the console.
#pragma once

namespace start {
int entry(int argc, char** argv);
}
