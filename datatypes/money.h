// money!: an exact decimal amount with an optional currency. The cell:
//   header  type money!, bit 14 the sign (cell::money_sign_flag), other flags kept
//   byte 4  currency index: 0 none, else the 1-based position in the currency list
//   5-15    22 decimal digits as packed BCD, most significant first: 17 integer digits, then
//           5 decimal places (digit 1 the high nibble of byte 5, digit 22 the low of byte 15)
// The packed digits stay in the cell (the Tulbin format stores them); arithmetic unpacks them
// into an unsigned __int128 magnitude counted in units of 0.00001, which stays below 10^22.
// A zero amount has no sign: every routine here writes zeros with the flag clear.
#pragma once
#include <cstdint>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace money {

using u128 = unsigned __int128;

constexpr int digit_count = 22;
constexpr int integer_digits = 17;
constexpr int decimal_places = 5;
constexpr uint64_t unit_scale = 100000;                         // units per 1
constexpr u128 magnitude_limit = static_cast<u128>(100000) * 100000000000000000ull;  // 10^22

// ---- the cell ----------------------------------------------------------------------------------

inline bool get_sign(const cell_t* c) { return (c->header & cell::money_sign_flag) != 0; }
inline uint32_t get_currency(const cell_t* c) { return c->w1 & 0xFF; }
inline void set_currency(cell_t* c, uint32_t index) { c->w1 = (c->w1 & ~0xFFu) | (index & 0xFF); }
// The 11 digit bytes (cell bytes 5-15).
inline uint8_t* digits(cell_t* c) { return reinterpret_cast<uint8_t*>(c) + 5; }
inline const uint8_t* digits(const cell_t* c) { return reinterpret_cast<const uint8_t*>(c) + 5; }

u128 magnitude(const cell_t* c);  // the digits as units of 0.00001
bool zero_q(const cell_t* c);
int sign_of(const cell_t* c);     // -1, 0 or 1
// Writes money! with the magnitude (below 10^22), the sign (dropped for zero) and the currency;
// keeps the cell's new-line marker.
cell_t* store(cell_t* c, u128 magnitude, bool negative, uint32_t currency);
// From the Tulbin readers: sign, currency index and the 11 digit bytes as stored.
cell_t* make_at(cell_t* c, bool negative, uint32_t currency, const uint8_t* digit_bytes);

// ---- the currency list (money-currencies.cpp) ----------------------------------------------

// The list of currency codes (system/locale/currencies/list), read live: appended codes count
// at once. None before the system object exists.
cell_t currency_list();
int32_t currency_count();
// The 1-based index of a code (three ASCII letters, any case), or -1.
int32_t currency_index_text(const uint8_t* code);
// The index of a word's symbol (case-insensitive), or -1.
int32_t currency_index(const cell_t* word);
// The code as the list spells it (three letters and a 0), or null for an index outside it.
const char* currency_code(uint32_t index);
// The word at that position of the list (none outside it).
cell_t currency_word(uint32_t index);
// How many decimal places form and mold show: system/options/money-digits, 0 to 5.
int shown_places();
may_allocate void init_symbols();  // the field names above, once the symbol table exists

// ---- conversions ---------------------------------------------------------------------------

// Digit text: the integer digits [digits, point or end) with apostrophes skipped, then the
// decimal digits after the point (beyond the fifth truncated). currency: three letters or null.
// False for an unknown currency or more than 17 significant integer digits.
bool make_at_digits(cell_t* c, bool negative, const uint8_t* currency, const uint8_t* digit_text,
                    const uint8_t* point, const uint8_t* end);
cell_t from_integer(int32_t n);
int32_t to_integer(const cell_t* c);  // truncates; script type-limit beyond 32 bits
// The shortest text that reads back as the double; strict refuses a sixth decimal place.
// Raises script bad-make-arg with money! and the float when money cannot hold it.
cell_t from_float(double d, bool strict);
// Whether money can hold the double at all (finite, below 1e17, zero or at least 1e-5).
bool float_fits_q(double d);
double to_float(const cell_t* c);
// The text form: grouped puts an apostrophe between groups of three integer digits.
may_allocate int serialize(const cell_t* c, cell_t* buffer, int part, int places, bool grouped);
// Text into buf (room for 40 bytes): sign, code, $, digits, the places; gives the length.
int to_text(const cell_t* c, char* buf, int places, bool grouped);

// ---- arithmetic ----------------------------------------------------------------------------

int compare_amounts(const cell_t* a, const cell_t* b);  // -1, 0, 1, currencies ignored
// a := a op b for do-math codes 0 add .. 4 remainder; the currency of a is kept. Raises script
// type-limit beyond 17 integer digits and math zero-divide.
void do_op(cell_t* a, const cell_t* b, int code);

// ---- actions (money.cpp) -------------------------------------------------------------------

// Frame math (cell 0 op cell 1 into cell 0) with a money! on either side.
cell_t* do_math(int code);
// The money compare: value is money!, other anything.
int compare(cell_t* value, cell_t* other, int mode);
// A float! against a money!: the answer for the float on the left.
int compare_float(cell_t* f, cell_t* m, int mode);
// money-round.cpp
cell_t* round(cell_t* value, const round_opts_t& opts);
cell_t* random(cell_t* value, bool seed, bool secure, bool only);

void init();

}  // namespace money
