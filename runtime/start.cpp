// Start-up sequence (being built).
#include "runtime/start.h"

namespace start {
int entry(int, char**) { return 0; }
}
