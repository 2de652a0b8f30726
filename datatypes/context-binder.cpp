// The per-symbol index table of context::bind_block.
#include "datatypes/context-binder.h"

#include <algorithm>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/symbol.h"
#include "runtime/hashtab.h"

namespace context::binder {

namespace detail {
// Points into table's storage and must be refreshed whenever the table is resized.
entry_t* entries = nullptr;
uint32_t size = 0;
// An entry's index counts only while its stamp equals this number, so raising it clears all marks
// at once.
uint32_t generation = 0;

uint32_t canonical(uint32_t symbol) {
    return entries[symbol].canonical = symbol::resolve(symbol);
}
}  // namespace detail

namespace {

using namespace detail;

std::vector<entry_t> table;
bool busy = false;

void next_generation() {
    if (++generation == 0) {
        // After a wrap old stamps could match again, so all are reset to 0, which is never a
        // current generation.
        for (entry_t& e : table) e.stamp = 0;
        generation = 1;
    }
}

}  // namespace

// Maps each word's canonical symbol to its index in the context. On false nothing is open and
// close must not be called.
bool open(alloc::node_t ctx, uint32_t budget) {
    if (busy) return false;
    int32_t n = word_count(ctx);
    if (static_cast<uint32_t>(n) > budget) return false;
    if (hashtab::record(word_table(ctx))->count != static_cast<uint32_t>(n)) return false;
    uint32_t symbols = symbol::count() + 1;
    if (size < symbols) {
        // Grows with half as much to spare: 1001 symbols make 1501 entries.
        table.resize(symbols + symbols / 2, entry_t{0, 0, -1});
        entries = table.data();
        size = static_cast<uint32_t>(table.size());
    }
    next_generation();
    const cell_t* words = word_at(ctx, 0);
    for (int32_t i = 0; i < n; i++) {
        uint32_t s = words[i].w2;
        uint32_t c = s < size ? entries[s].canonical : 0;
        if (c == 0 && s < size) c = canonical(s);
        // Two words with the same canonical symbol cannot share one entry, so the table is given
        // up.
        if (c == 0 || c >= size || entries[c].stamp == generation) {
            next_generation();  // drops the marks made so far
            return false;
        }
        entries[c].stamp = generation;
        entries[c].index = i;
    }
    busy = true;
    return true;
}

void close() {
    next_generation();
    busy = false;
}

}  // namespace context::binder
