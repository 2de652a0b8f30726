// event!: one user-interface event, as the text UI engine or a script's `make` produces it.
//   header  the type; bit 12 (cell::event_made_flag) on an event made by `make`
//   w1      the event type id, 1-39 (`down` ... `fullscreen`); 0 when a script gave none
//   w2      engine-made: the engine's record, its slot in the engine's table in bits 0-19 and
//           that slot's generation in bits 20-31, so a record read after its dispatch is
//           caught as stale, never followed;
//           script-made: 0, or the node of a block of 4 cells: face, window, offset, picked
//   w3      the modifier and button flags (bits 22-31, below);
//           engine-made: bit 0 says the record's key is a special key (a word, not a char);
//           script-made: bits 0-20 the key's code point, 0 for no key
#pragma once
#include <cstdint>

#include "runtime/cell.h"
#include "runtime/memory.h"

namespace event {

// Flag bits of w3.
constexpr uint32_t aux_down = 0x400000, alt_down = 0x800000, mid_down = 0x1000000,
                   down = 0x2000000, away = 0x4000000, control = 0x10000000,
                   shift = 0x20000000, alt = 0x40000000, command = 0x80000000;
constexpr uint32_t special_key_flag = 1;   // engine-made
constexpr uint32_t key_mask = 0x1FFFFF;    // script-made: a whole code point

constexpr uint32_t type_count = 39;        // type ids 1 to 39
constexpr int field_count = 15;            // `type` 1 ... `orientation` 15

// The engine's record reference in w2.
constexpr uint32_t record_slot_bits = 20;
constexpr uint32_t record_slot_mask = (1u << record_slot_bits) - 1;
inline uint32_t record_ref(uint32_t slot, uint32_t generation) {
    return (slot & record_slot_mask) | (generation << record_slot_bits);
}
inline uint32_t record_slot(const cell_t* e) { return e->w2 & record_slot_mask; }
inline uint32_t record_generation(const cell_t* e) { return e->w2 >> record_slot_bits; }

inline bool made_q(const cell_t* e) { return (e->header & cell::event_made_flag) != 0; }
inline uint32_t type_id_of(const cell_t* e) { return e->w1; }
inline uint32_t flags_of(const cell_t* e) { return e->w3; }
// w2 as a whole: the engine's record reference (engine-made) or the block's node (script-made).
inline uint32_t record_of(const cell_t* e) {
    TUL_ASSERT(cell::is(e, type::event));
    return e->w2;
}
inline alloc::node_t block_of(const cell_t* e) {
    TUL_ASSERT(cell::is(e, type::event));
    return e->w2;
}
inline void set_type_id(cell_t* e, uint32_t type_id) {
    TUL_ASSERT(cell::is(e, type::event));
    e->w1 = type_id;
}
inline void set_record(cell_t* e, uint32_t record) {
    TUL_ASSERT(cell::is(e, type::event));
    e->w2 = record;
}
inline void set_block(cell_t* e, alloc::node_t block) {
    TUL_ASSERT(cell::is(e, type::event));
    e->w2 = block;
}
inline void set_flags(cell_t* e, uint32_t flags) {
    TUL_ASSERT(cell::is(e, type::event));
    e->w3 = flags;
}

// The engine installs its readers of the fields its records hold (face, offset, key and picked
// of an engine-made event); the engine raises the error for a stale record itself.
struct engine_t {
    may_allocate cell_t* (*get_field)(const cell_t* e, int index);  // pushes the value
};
void set_engine(const engine_t* engine);  // nullptr: no engine

// The field index (1-15) of a word, case-insensitively. Any other word: cannot-use with the word
// and the reference when the reference is an event, else -1.
int field_index(const cell_t* word, const cell_t* reference);
// Pushes the value of field `index` (1-15) of the event.
may_allocate cell_t* get_field(const cell_t* e, int index);
// The flag bit of a flag word (`control`, `shift` ...); 0 for any other word.
uint32_t flag_bit(const cell_t* word);
// The type id of an event type word (1-39); raises not-event-type with the word for another.
may_allocate uint32_t type_id_of_word(const cell_t* word);

void init();

}  // namespace event
