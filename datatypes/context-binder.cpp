// The per-symbol index table of context::bind_block.
#include "datatypes/context-binder.h"

#include <algorithm>
#include <vector>

#include "datatypes/context.h"
#include "datatypes/symbol.h"
#include "runtime/hashtab.h"

namespace context::binder {

namespace {

// stamp[id] == generation marks id as a word of the open context, at index[id]. A new
// generation forgets every mark at once, so nothing is cleared between binds.
std::vector<uint32_t> stamp;
std::vector<int32_t> index;
uint32_t generation = 0;
bool busy = false;

void next_generation() {
    if (++generation == 0) {
        std::fill(stamp.begin(), stamp.end(), 0u);
        generation = 1;
    }
}

}  // namespace

bool open(alloc::node_t ctx, uint32_t budget) {
    if (busy) return false;
    int32_t n = word_count(ctx);
    if (static_cast<uint32_t>(n) > budget) return false;
    if (hashtab::record(word_table(ctx))->count != static_cast<uint32_t>(n)) return false;
    uint32_t symbols = symbol::count() + 1;
    if (stamp.size() < symbols) {
        stamp.resize(symbols + symbols / 2, 0u);
        index.resize(stamp.size(), -1);
    }
    next_generation();
    const cell_t* words = word_at(ctx, 0);
    for (int32_t i = 0; i < n; i++) {
        uint32_t c = symbol::resolve(words[i].w2);
        if (c >= stamp.size() || stamp[c] == generation) {
            next_generation();  // drops the marks made so far
            return false;
        }
        stamp[c] = generation;
        index[c] = i;
    }
    busy = true;
    return true;
}

int32_t find(uint32_t symbol) {
    uint32_t c = symbol::resolve(symbol);
    return c < stamp.size() && stamp[c] == generation ? index[c] : -1;
}

void close() {
    next_generation();
    busy = false;
}

}  // namespace context::binder
