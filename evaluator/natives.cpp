// The native table (being built): loud stand-ins until the natives land.
#include "evaluator/natives.h"

#include "runtime/throw.h"

namespace natives {

entry_t table[table_size + 1];
int count = 1;
bool last_lf_q = false;

void register_(const entry_t* entries, int n) {
    for (int i = 0; i < n && count <= table_size; i++) table[count++] = entries[i];
}
cell_t* arg(int) { rt::not_built("natives::arg"); }
void set_word(const cell_t*, const cell_t*) { rt::not_built("natives::set_word"); }
const cell_t* get_word(const cell_t*) { rt::not_built("natives::get_word"); }
void print_value(const cell_t*, bool) { rt::not_built("natives::print_value"); }
void reduce_into(const cell_t*, cell_t*) { rt::not_built("natives::reduce_into"); }
bool same_value_q(const cell_t*, const cell_t*) { rt::not_built("natives::same_value_q"); }

}  // namespace natives
