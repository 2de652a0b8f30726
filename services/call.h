// The process runner behind the `call` native: redirections from and into Tul values, the
// shell form (/bin/sh -c) and the direct form (words split as sh splits them, no shell).
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/hooks.h"

namespace call {

// The command as UTF-8 text; the result is the exit status, the process id, or -1. A quote
// left open in the direct form raises invalid-arg with the command.
may_allocate int32_t call(const char* command, size_t size, const hooks::call_opts_t& opts);
void init();  // installs the hook

}  // namespace call
