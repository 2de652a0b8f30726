// Entry points of the lexer (stand-ins until the scanner lands).
#include "evaluator/lexer.h"
#include "runtime/throw.h"

namespace lexer {

callback_invoker_t invoke_callback = nullptr;

void init_tables() {}
void init() {}

int32_t scan(cell_t*, const uint8_t*, uint32_t, bool, bool, bool, bool, uint32_t*, const cell_t*,
             const cell_t*, cell_t*) {
    rt::not_built("lexer/scan");
}
int32_t scan_string(cell_t*, const cell_t*, int32_t, bool, bool, bool, bool, uint32_t*,
                    const cell_t*, cell_t*) {
    rt::not_built("lexer/scan-string");
}
void scan_single(const cell_t*, cell_t*) { rt::not_built("lexer/scan-single"); }
cell_t* scan_single_arg(const cell_t*) { rt::not_built("lexer/scan-single-arg"); }
uint32_t trace_event_mask(const cell_t*) { rt::not_built("lexer/trace-event-mask"); }
void mark_values() {}

}  // namespace lexer
