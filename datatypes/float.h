// float!: a 64-bit double in w2-w3. This module holds, boxes and molds doubles and does the
// plain arithmetic integer! promotes into; the numbers work completes it.
#pragma once
#include "runtime/actions.h"
#include "runtime/cell.h"

namespace float_ {

cell_t* make_at(cell_t* c, double value);  // keeps the cell's upper header bits
cell_t* push(double value);
inline double get(const cell_t* c) { return cell::get_float(c); }
// A number cell (integer!, char!, float!, percent!, time!) as a double.
double to_double(const cell_t* c);

// The shortest text that reads back as the same double ("1.0", "3.5", "1.0e100", "1.#INF").
int to_text(double value, char* out);  // out: room for 32 bytes; gives the length

may_allocate int form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part);
may_allocate int mold(cell_t* value, cell_t* buffer, mold_opts_t opts);
int compare(cell_t* v1, cell_t* v2, int mode);
// Frame math with a float or promoted integer on either side: cell 0 op cell 1, result in cell 0.
cell_t* do_math(int code);
// Rounding to a multiple of the scale (1.0 when null) under the modes of `round`.
cell_t* round(cell_t* value, const round_opts_t& opts);

void init();
void init_constants();

}  // namespace float_
