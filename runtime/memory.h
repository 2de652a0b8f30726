// Memory manager: nodes, series buffers and frames.
//
// Every series lives in one series buffer reached only through a node. A node id is a 32-bit
// index (0 = no node) into node frames of 10000 slots; each slot holds the buffer's current
// address. Buffers move when the collector compacts and when a series grows, so C++ code must
// re-derive a buffer address from its node after any call marked may_allocate, or hold the
// pointer in a registered holder (runtime/collector.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/cell.h"
#include "runtime/debug.h"

namespace alloc {

using node_t = uint32_t;  // node id; 0 = none

// Flag bits of a buffer header besides the unit (bits 0-4).
constexpr uint32_t unit_mask = 0x1F;
constexpr uint32_t flag_mark = 0x08000000;
constexpr uint32_t flag_big = 0x01000000;
constexpr uint32_t flag_fixed = 0x00800000;  // outside the frames: never moved or freed
constexpr uint32_t flag_complemented = 0x00080000;
constexpr uint32_t flag_owned = 0x00020000;
// Prepared code was made from this block: code that changes the block in place tells the
// evaluator through hooks::code_changed (hooks::changing does both).
constexpr uint32_t flag_code = 0x00040000;
// The block was evaluated once (the evaluator prepares code for it the next time). A new
// series on a reused node starts without it.
constexpr uint32_t flag_evaluated = 0x00200000;
// A method body's copy made for one object (and the blocks nested in it): the evaluator waits
// for more evaluations before preparing it, counting them in the bits of copy_evaluations.
// A new series on a reused node, and a copy of the block, start without either.
constexpr uint32_t flag_method_copy = 0x00100000;
// The library's own code: a block (or paren, path) of the boot sources, set at start-up on each
// source and every block in it, and kept by the copies made of such a block (a function's body,
// a method's copy for an object). The evaluator does not move current_code while such a block
// runs, so an error raised there names the user's expression that called into the library.
constexpr uint32_t flag_library = 0x00400000;
constexpr uint32_t copy_evaluations = 0x0000FF00;
constexpr uint32_t copy_evaluation_unit = 0x00000100;
// A hash table's record: marking the node marks the whole table (hashtab::mark), so a holder
// of the record's node keeps every series of the table.
constexpr uint32_t flag_table = 0x00010000;

// 20-byte header, then `size` bytes of data, then 4 bytes of its own: footprint size + 24.
// head and tail are byte offsets from the data start, so moving a buffer rewrites only its node.
struct series_buffer_t {
    uint32_t flags;
    node_t node;  // back-pointer; 0 once abandoned by an expansion
    int32_t size;  // bytes of data, a multiple of 16
    uint32_t head;
    uint32_t tail;

    uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + sizeof(series_buffer_t); }
    uint32_t unit() const { return flags & unit_mask; }
    uint8_t* head_ptr() { return data() + head; }
    uint8_t* tail_ptr() { return data() + tail; }
    uint8_t* end_ptr() { return data() + size; }
    cell_t* cells() { return reinterpret_cast<cell_t*>(data()); }  // cell 0 of the data area
    cell_t* head_cell() { return reinterpret_cast<cell_t*>(head_ptr()); }
    cell_t* tail_cell() { return reinterpret_cast<cell_t*>(tail_ptr()); }
    uint32_t used() const { return tail - head; }  // bytes between head and tail
};
static_assert(sizeof(series_buffer_t) == 20);
constexpr uint32_t buffer_overhead = 24;

// The sanitizer build fills the data of every new buffer (and the trailing bytes), and the
// pages a frame takes from kept ones, with poison_byte instead of leaving zeros or a dead
// buffer's bytes: code that reads bytes it never wrote then reads set bits and stray text every
// time, and the tests show it as a wrong result. The release build writes nothing.
constexpr bool poison_fresh = TUL_HAVE_SANITIZER != 0;
constexpr uint8_t poison_byte = 0xA5;

constexpr uint32_t node_frame_slots = 10000;
constexpr uint32_t default_frame_size = 1048576;
constexpr uint32_t big_threshold = 2097152;
// The first series frame holds the whole library's boot (about 2 MB, nearly all of it live), so
// start-up needs no collection; pages untouched cost nothing.
constexpr uint32_t first_frame_size = 4194304;
// About what the boot takes of it: its pages are faulted in with one call at start-up, which
// costs far less than a fault at each page's first write.
constexpr uint32_t boot_heap = 2097152;

// Node frames: frame k holds the nodes k x 10000 + 1 .. (k + 1) x 10000. A slot in use holds
// the buffer's address; a free slot holds an odd link word; 0 means not filled yet (or the
// frame was given back). Every frame's slots lie in one range of address space reserved at
// start-up, frame after frame, so node n's slot is node_table + n slots: one load and an
// indexed address (buffer_of runs some seventy times an object made; finding the frame first
// cost a division by 10000 each time). Only the frames in use take memory; slots up to
// node_limit read (as 0 where no frame is).
constexpr uint32_t max_node_frames = 429496;  // node ids stay 32-bit
extern uintptr_t node_table;     // the address of node 0's slot (which no node uses)
extern uint32_t node_limit;      // the highest node id whose slot can be read

// Changes whenever a node's buffer address is set or the node is freed (allocation, expansion,
// compaction): an address derived from a node stays good while this value is unchanged, so hot
// code may keep one between steps and re-derive it only when the value moved on.
extern uint64_t moved_epoch;

// A node's slot in the node table: it holds the node's buffer address (expansion and
// compaction rewrite it) and stays in place while the node lives, so code that may move the
// buffer reaches its cells again with one load, without dividing the node id.
inline uintptr_t* node_slot(node_t n) {
    return reinterpret_cast<uintptr_t*>(node_table + static_cast<uintptr_t>(n) * sizeof(uintptr_t));
}
// The cells of the buffer a node slot holds.
inline cell_t* slot_cells(const uintptr_t* slot) { return reinterpret_cast<series_buffer_t*>(*slot)->cells(); }
// The address of a node's buffer (0 when the node was never filled).
inline series_buffer_t* buffer_of(node_t n) { return reinterpret_cast<series_buffer_t*>(*node_slot(n)); }
inline void set_buffer(node_t n, series_buffer_t* b) {
    *node_slot(n) = reinterpret_cast<uintptr_t>(b);
    moved_epoch++;
}
// A slot in use: a buffer address (a free slot's link is odd, an unfilled one 0).
inline bool slot_live(uintptr_t v) { return v != 0 && (v & 1) == 0; }
// True for a node in use (its slot holds a buffer address).
inline bool node_live_q(node_t n) { return n != 0 && n <= node_limit && slot_live(*node_slot(n)); }

// The first node and series frames and the root block; later calls do nothing.
void init_memory();

// Buffers and series. count x unit is computed in 64 bits; a size that cannot be had raises
// internal no-memory.
may_allocate series_buffer_t* alloc_buffer(uint32_t count, uint32_t unit, uint32_t head_offset);
may_allocate node_t alloc_series(uint32_t count, uint32_t unit, uint32_t head_offset);
node_t alloc_fixed_series(uint32_t count, uint32_t unit, uint32_t head_offset);  // never moves
may_allocate node_t alloc_cells(uint32_t n);
may_allocate node_t alloc_unset_cells(uint32_t n);
may_allocate node_t alloc_bytes(uint32_t n);
may_allocate node_t alloc_codepoints(uint32_t n, uint32_t unit);
may_allocate node_t alloc_bytes_filled(uint32_t n, uint8_t byte);
void set_buffer_flags(node_t n, uint32_t bits);
// Room in one frame for `bytes` of small buffers (footprints) about to be made one after the
// other (split's pieces): the heap grows to it at once, with at most one collection, instead of
// collecting each time a frame fills while every new buffer is still live. Never fails: the
// buffers are then made as ever.
may_allocate void reserve_room(uint64_t bytes);

// Growth: the node follows the new buffer; the old one is abandoned (its node field 0).
// A new size of 0 means twice the current size.
may_allocate series_buffer_t* expand_series(series_buffer_t* b, uint32_t new_size);
may_allocate series_buffer_t* expand_series_copy(series_buffer_t* b, uint32_t new_size);
// Growth whose caller writes the new buffer itself (head 0, tail as before): *old is the
// abandoned buffer, readable until the next allocation.
may_allocate series_buffer_t* expand_series_leaving(series_buffer_t* b, uint32_t new_size, series_buffer_t** old);
may_allocate series_buffer_t* expand_series_filled(series_buffer_t* b, uint32_t new_size, uint8_t byte);
// A new series holding a copy of the buffer (flags kept except owned and big).
may_allocate node_t copy_series(series_buffer_t* b);
// count units from unit index start (from the head); flags: the unit and the complemented bit.
may_allocate node_t copy_series_part(node_t n, uint32_t start, uint32_t count);

// Tail utilities: append one unset cell / n raw bytes at the tail, growing the series when full.
// They return the new cell or the old tail; the buffer may have moved: re-read it via its node.
may_allocate cell_t* series_tail_cell(series_buffer_t* b);
may_allocate cell_t* block_tail_cell(cell_t* block);
may_allocate uint8_t* series_tail_bytes(series_buffer_t* b, uint32_t n);

uint64_t bytes_obtained();  // every frame with its header, plus the tracked heap's figure

}  // namespace alloc

namespace util {
inline uint64_t align_up(uint64_t a, uint64_t b) { return (a + b - 1) & ~(b - 1); }
// memcpy for counts that may be 0, where a pointer may then be null (an empty std::vector's
// data()): memcpy itself must not be given a null pointer even for no bytes.
inline void copy_bytes(void* dst, const void* src, size_t n) {
    if (n) std::memcpy(dst, src, n);
}
// n bytes at buf are written; makes m copies of them in total by doubling. Returns buf + n*m.
uint8_t* repeat_fill(uint8_t* buf, uint32_t n, uint32_t m);
}  // namespace util
