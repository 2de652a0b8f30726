// Loud stand-ins for the parts of the word and value modules not built yet: each says so and
// ends the process. Entries leave this file as their modules are built.
#include "datatypes/action.h"
#include "datatypes/char.h"
#include "datatypes/context.h"
#include "datatypes/float.h"
#include "datatypes/function.h"
#include "datatypes/integer.h"
#include "datatypes/issue.h"
#include "datatypes/native.h"
#include "datatypes/op.h"
#include "datatypes/path.h"
#include "datatypes/word.h"
#include "runtime/throw.h"

using alloc::node_t;

cell_t* context::cell_of(node_t ctx) { rt::not_built("context::cell_of"); }
cell_t* context::owner_of(node_t ctx) { rt::not_built("context::owner_of"); }
node_t context::node_of(const cell_t* ctx_cell) { rt::not_built("context::node_of"); }
node_t context::word_table(node_t ctx) { rt::not_built("context::word_table"); }
node_t context::words_block(node_t ctx) { rt::not_built("context::words_block"); }
int32_t context::word_count(node_t ctx) { rt::not_built("context::word_count"); }
cell_t* context::word_at(node_t ctx, int32_t index) { rt::not_built("context::word_at"); }
cell_t* context::value_at(node_t ctx, int32_t index) { rt::not_built("context::value_at"); }
uint32_t context::frame_word(node_t ctx) { rt::not_built("context::frame_word"); }
// A void stub has no missing result to give it away: if rt::not_built ever returned, the caller
// would simply carry on as though the frame word had been set.
void context::set_frame_word(node_t ctx, uint32_t w) { rt::not_built("context::set_frame_word"); }
uint32_t context::frame_word_for(const cell_t* first_arg) { rt::not_built("context::frame_word_for"); }
int32_t context::find_word(const cell_t* ctx, int32_t symbol, bool any_case) { rt::not_built("context::find_word"); }
// There are two ways out, the return value and *out_index, and the stub fills neither. No caller
// can read a stale index, because control does not come back.
int32_t context::add_word(cell_t* ctx, int32_t symbol, bool any_case, int32_t* out_index) { rt::not_built("context::add_word"); }
// make_global stores this result in w3, and index_q reports w3 plus one, so callers rely on it
// being a zero-based index into the context.
int32_t context::add(cell_t* ctx, const cell_t* word) { rt::not_built("context::add"); }
void context::put(cell_t* ctx, const cell_t* word, const cell_t* value) { rt::not_built("context::put"); }
cell_t* context::add_if_absent(cell_t* ctx, const cell_t* word, const cell_t* value) { rt::not_built("context::add_if_absent"); }
cell_t* context::value_of_symbol(int32_t symbol, node_t ctx) { rt::not_built("context::value_of_symbol"); }
cell_t* context::add_global(int32_t symbol) { rt::not_built("context::add_global"); }
// word::load measures the root block before and after this call and takes an unchanged length to
// mean that the returned word is not in the root yet. Whatever stands here must keep that reading
// true, or boot words would be appended twice or not at all.
cell_t* context::make_global_word(int32_t symbol, bool any_case, bool respell) { rt::not_built("context::make_global_word"); }
cell_t* context::set_global(int32_t symbol, const cell_t* value) { rt::not_built("context::set_global"); }
cell_t* context::get_global(int32_t symbol) { rt::not_built("context::get_global"); }
cell_t* context::set_in(cell_t* word, const cell_t* value, cell_t* ctx, bool notify) { rt::not_built("context::set_in"); }
cell_t* context::set(cell_t* word, const cell_t* value) { rt::not_built("context::set"); }
int32_t context::set_integer(cell_t* word, int32_t value) { rt::not_built("context::set_integer"); }
cell_t* context::get_in(cell_t* word, cell_t* ctx) { rt::not_built("context::get_in"); }
cell_t* context::get(cell_t* word) { rt::not_built("context::get"); }
node_t context::make_node(int32_t slots, bool stack_held, bool for_object, cell_t* source, uint32_t kind) { rt::not_built("context::make_node"); }
node_t context::make_from_spec(const cell_t* spec, bool stack_held, bool for_object, uint32_t kind) { rt::not_built("context::make_from_spec"); }
node_t context::clone_words(cell_t* holder, uint32_t kind) { rt::not_built("context::clone_words"); }
// word::make ignores the returned number and uses only the change made to the cell behind word, so
// the binding has to be written through that pointer.
int32_t context::bind_word(cell_t* ctx, cell_t* word) { rt::not_built("context::bind_word"); }
cell_t* context::bind_block(cell_t* block, cell_t* ctx, bool self) { rt::not_built("context::bind_block"); }
bool context::collect_set_words(cell_t* ctx, cell_t* block) { rt::not_built("context::collect_set_words"); }
cell_t* word::load(const char* text) { rt::not_built("word::load"); }
cell_t* word::load_in(const char* text, cell_t* parent) { rt::not_built("word::load_in"); }
cell_t* word::make_at(int32_t symbol, cell_t* c) { rt::not_built("word::make_at"); }
cell_t* word::make_in(int32_t symbol, cell_t* parent) { rt::not_built("word::make_in"); }
cell_t* word::box(int32_t symbol) { rt::not_built("word::box"); }
cell_t* word::push_symbol(int32_t symbol) { rt::not_built("word::push_symbol"); }
cell_t* word::push(const cell_t* w) { rt::not_built("word::push"); }
cell_t* word::push_local(node_t ctx, int32_t index) { rt::not_built("word::push_local"); }
cell_t* word::from_context(node_t ctx, int32_t index) { rt::not_built("word::from_context"); }
cell_t* word::from_symbol_in(node_t ctx, int32_t symbol) { rt::not_built("word::from_symbol_in"); }
cell_t* word::keep_in_root(const cell_t* value) { rt::not_built("word::keep_in_root"); }
cell_t* word::get_in(node_t ctx, int32_t index) { rt::not_built("word::get_in"); }
cell_t* word::get_local(node_t ctx, int32_t index) { rt::not_built("word::get_local"); }
cell_t* word::push_and_set_value_at(node_t ctx, int32_t index) { rt::not_built("word::push_and_set_value_at"); }
cell_t* word::set_value_at(node_t ctx, int32_t index) { rt::not_built("word::set_value_at"); }
cell_t* word::set_value_at_from_result(node_t ctx, int32_t index) { rt::not_built("word::set_value_at_from_result"); }
cell_t* word::get(cell_t* w) { rt::not_built("word::get"); }
cell_t* word::push_value(cell_t* w) { rt::not_built("word::push_value"); }
void word::set_from_frame() { rt::not_built("word::set_from_frame"); }
void word::store_result(cell_t* target) { rt::not_built("word::store_result"); }
cell_t* word::to_string(const cell_t* w) { rt::not_built("word::to_string"); }
cell_t* word::get_symbol(const cell_t* w) { rt::not_built("word::get_symbol"); }
int word::scan_type(const cell_t* w) { rt::not_built("word::scan_type"); }
bool word::any_word_q(uint32_t type) { rt::not_built("word::any_word_q"); }
cell_t* word::make(cell_t* proto, cell_t* spec, int type) { rt::not_built("word::make"); }
int word::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("word::form"); }
int word::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("word::mold"); }
int word::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("word::compare"); }
void word::index_q() { rt::not_built("word::index_q"); }
cell_t* lit_word::load_in(const char* text, cell_t* parent) { rt::not_built("lit_word::load_in"); }
cell_t* lit_word::push(const cell_t* w) { rt::not_built("lit_word::push"); }
cell_t* lit_word::push_local(alloc::node_t ctx, int32_t index) { rt::not_built("lit_word::push_local"); }
void lit_word::set() { rt::not_built("lit_word::set"); }
void lit_word::get() { rt::not_built("lit_word::get"); }
int lit_word::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("lit_word::mold"); }
cell_t* lit_word::load(const char* text) { rt::not_built("lit_word::load"); }
cell_t* set_word::load_in(const char* text, cell_t* parent) { rt::not_built("set_word::load_in"); }
cell_t* set_word::push(const cell_t* w) { rt::not_built("set_word::push"); }
cell_t* set_word::push_local(alloc::node_t ctx, int32_t index) { rt::not_built("set_word::push_local"); }
void set_word::set() { rt::not_built("set_word::set"); }
void set_word::get() { rt::not_built("set_word::get"); }
int set_word::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("set_word::mold"); }
cell_t* set_word::load(const char* text) { rt::not_built("set_word::load"); }
cell_t* get_word::load_in(const char* text, cell_t* parent) { rt::not_built("get_word::load_in"); }
cell_t* get_word::push(const cell_t* w) { rt::not_built("get_word::push"); }
cell_t* get_word::push_local(alloc::node_t ctx, int32_t index) { rt::not_built("get_word::push_local"); }
void get_word::set() { rt::not_built("get_word::set"); }
void get_word::get() { rt::not_built("get_word::get"); }
int get_word::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("get_word::mold"); }
cell_t* get_word::load(const char* text) { rt::not_built("get_word::load"); }
// This overload reports the same text as the one without parameters, so the message alone does not
// tell which of the two was called.
cell_t* get_word::get(cell_t* w) { rt::not_built("get_word::get"); }
cell_t* refinement::load_in(const char* text, cell_t* parent) { rt::not_built("refinement::load_in"); }
cell_t* refinement::push(const cell_t* w) { rt::not_built("refinement::push"); }
cell_t* refinement::push_local(alloc::node_t ctx, int32_t index) { rt::not_built("refinement::push_local"); }
void refinement::set() { rt::not_built("refinement::set"); }
void refinement::get() { rt::not_built("refinement::get"); }
int refinement::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("refinement::mold"); }
cell_t* refinement::load_in_root(const char* text) { rt::not_built("refinement::load_in_root"); }
cell_t* issue::make_in(const char* text, cell_t* parent) { rt::not_built("issue::make_in"); }
cell_t* issue::make_at(cell_t* c, const char* text) { rt::not_built("issue::make_at"); }
cell_t* issue::load(const char* text) { rt::not_built("issue::load"); }
cell_t* issue::push(const cell_t* w) { rt::not_built("issue::push"); }
// It has the same parameters as word::make, where type is the type id to produce and proto
// receives the result.
cell_t* issue::make(cell_t* proto, cell_t* spec, int type) { rt::not_built("issue::make"); }
int issue::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("issue::mold"); }
// Issues have a comparison of their own, while word::compare also accepts a pair of issues and
// refuses an issue! on the right of any other type.
int issue::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("issue::compare"); }
// The name in the message is a plain string that the compiler does not check against the function,
// so renaming a stub means changing both. A real body with the same signature cannot be linked
// beside its stub, so the stub has to go in the same change that brings the body in.
cell_t* integer::make_at(cell_t* c, int32_t value) { rt::not_built("integer::make_at"); }
cell_t* integer::make_in(cell_t* parent, int32_t value) { rt::not_built("integer::make_in"); }
cell_t* integer::push(int32_t value) { rt::not_built("integer::push"); }
cell_t* integer::box(int32_t value) { rt::not_built("integer::box"); }
int32_t integer::get_arg() { rt::not_built("integer::get_arg"); }
int32_t integer::get_arg_any() { rt::not_built("integer::get_arg_any"); }
int integer::sign(int32_t value) { rt::not_built("integer::sign"); }
// The range of int32_t is lopsided: -2147483648 has no positive counterpart, as the highest value
// is 2147483647. That one input has no answer that fits the return type.
int32_t integer::absolute_checked(int32_t value) { rt::not_built("integer::absolute_checked"); }
bool integer::float_out_of_range_q(const cell_t* f) { rt::not_built("integer::float_out_of_range_q"); }
const char* integer::to_decimal_text(int32_t value) { rt::not_built("integer::to_decimal_text"); }
int32_t integer::from_binary(const cell_t* bin) { rt::not_built("integer::from_binary"); }
int32_t integer::from_issue(const cell_t* iss) { rt::not_built("integer::from_issue"); }
// The signature offers both a returned number and a result cell. The stub leaves the cell
// untouched.
int32_t integer::do_math_op(int32_t left, int32_t right, int code, cell_t* result) { rt::not_built("integer::do_math_op"); }
cell_t* integer::do_math(int code) { rt::not_built("integer::do_math"); }
// Results soon outgrow the return type: 2 to the power 30 is 1073741824 and fits, while 2 to the
// power 31 is one more than an int32_t can hold.
int32_t integer::int_power(int32_t base, int32_t exponent) { rt::not_built("integer::int_power"); }
// make and to are separate functions here, unlike for words, where word::init puts one function in
// both entries of the action row.
cell_t* integer::make(cell_t* proto, cell_t* spec, int type) { rt::not_built("integer::make"); }
cell_t* integer::to(cell_t* proto, cell_t* spec, int type) { rt::not_built("integer::to"); }
cell_t* integer::random(cell_t* value, bool seed, bool secure, bool only) { rt::not_built("integer::random"); }
// By the accounting in word::form, handing back part unchanged would mean that nothing was
// written. A quiet default would therefore look like a valid empty result, where ending the
// process cannot be mistaken for one.
int integer::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("integer::form"); }
int integer::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("integer::mold"); }
// There is no harmless default to return: in word::compare 0 means a match and 1 a difference, so
// either would pass for a real answer.
int integer::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("integer::compare"); }
// With no parameters and no return value, this action and the ones like it can pass operands and
// results only through shared state, in the way word::index_q reads and overwrites
// stack::arguments.
void integer::add() { rt::not_built("integer::add"); }
void integer::subtract() { rt::not_built("integer::subtract"); }
void integer::multiply() { rt::not_built("integer::multiply"); }
void integer::divide() { rt::not_built("integer::divide"); }
void integer::remainder() { rt::not_built("integer::remainder"); }
// The trailing underscore is needed because and, or and xor are operator spellings in C++ and
// cannot name functions. The message keeps the underscore, so it matches the name in the source.
void integer::and_() { rt::not_built("integer::and_"); }
void integer::or_() { rt::not_built("integer::or_"); }
void integer::xor_() { rt::not_built("integer::xor_"); }
void integer::absolute() { rt::not_built("integer::absolute"); }
// Unlike the two-operand actions above, this one gets its operand as a parameter and hands its
// result back as a pointer.
cell_t* integer::negate(cell_t* value) { rt::not_built("integer::negate"); }
cell_t* integer::complement(cell_t* value) { rt::not_built("integer::complement"); }
void integer::power() { rt::not_built("integer::power"); }
// The rounding choices are six separate flags of one type in a row, so the compiler cannot catch
// two of them being swapped; callers must keep to this order.
cell_t* integer::round(cell_t* value, cell_t* scale, bool even, bool down, bool half_down, bool floor, bool ceiling, bool half_ceiling) { rt::not_built("integer::round"); }
bool integer::even_q(cell_t* value) { rt::not_built("integer::even_q"); }
bool integer::odd_q(cell_t* value) { rt::not_built("integer::odd_q"); }
// The namespace ends in an underscore because char is a keyword, as float is for float_ further
// down.
cell_t* char_::make_at(cell_t* c, uint32_t code_point) { rt::not_built("char_::make_at"); }
cell_t* char_::make_in(cell_t* parent, uint32_t code_point) { rt::not_built("char_::make_in"); }
cell_t* char_::push(uint32_t code_point) { rt::not_built("char_::push"); }
cell_t* char_::make(cell_t* proto, cell_t* spec, int type) { rt::not_built("char_::make"); }
// Turning a char! into a word does not come through here: word::make reads the code point and
// encodes it to UTF-8 itself.
int char_::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("char_::form"); }
int char_::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("char_::mold"); }
int char_::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("char_::compare"); }
// Only the operation code is a parameter, as with the do_math of integer and float_, so the
// operands have to be found elsewhere.
cell_t* char_::do_math(int code) { rt::not_built("char_::do_math"); }
void char_::add() { rt::not_built("char_::add"); }
void char_::subtract() { rt::not_built("char_::subtract"); }
void char_::multiply() { rt::not_built("char_::multiply"); }
void char_::divide() { rt::not_built("char_::divide"); }
void char_::remainder() { rt::not_built("char_::remainder"); }
void char_::and_() { rt::not_built("char_::and_"); }
void char_::or_() { rt::not_built("char_::or_"); }
void char_::xor_() { rt::not_built("char_::xor_"); }
cell_t* float_::make_at(cell_t* c, double value) { rt::not_built("float_::make_at"); }
cell_t* float_::make_in(cell_t* parent, double value) { rt::not_built("float_::make_in"); }
cell_t* float_::push(double value) { rt::not_built("float_::push"); }
cell_t* float_::box(double value) { rt::not_built("float_::box"); }
double float_::to_double(const cell_t* c) { rt::not_built("float_::to_double"); }
// out comes without a size, so the function cannot check for room. The caller must know the
// longest text that can be produced and supply a buffer for it.
int float_::to_text(double value, char* out) { rt::not_built("float_::to_text"); }
int float_::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("float_::form"); }
int float_::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("float_::mold"); }
int float_::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("float_::compare"); }
cell_t* float_::do_math(int code) { rt::not_built("float_::do_math"); }
alloc::node_t native::context_of(const cell_t* v) { rt::not_built("native::context_of"); }
cell_t* native::push(uint32_t type, const cell_t* spec_block, uint32_t index) { rt::not_built("native::push"); }
cell_t* native::make(cell_t* proto, cell_t* spec, int type) { rt::not_built("native::make"); }
cell_t* native::reflect(cell_t* value, int field_symbol) { rt::not_built("native::reflect"); }
int native::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("native::form"); }
int native::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("native::mold"); }
int native::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("native::compare"); }
cell_t* action::make(cell_t* proto, cell_t* spec, int type) { rt::not_built("action::make"); }
int action::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("action::form"); }
int action::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("action::mold"); }
int action::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("action::compare"); }
bool op::valid_spec_q(alloc::node_t spec) { rt::not_built("op::valid_spec_q"); }
cell_t* op::make(cell_t* proto, cell_t* spec, int type) { rt::not_built("op::make"); }
int op::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("op::form"); }
int op::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("op::mold"); }
int op::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("op::compare"); }
cell_t* function::more_of(const cell_t* f) { rt::not_built("function::more_of"); }
cell_t* function::body_of(const cell_t* f) { rt::not_built("function::body_of"); }
// This returns a node, while the push functions of native and routine return a cell pointer, so
// the result cannot be used as a value cell directly.
node_t function::push(const cell_t* spec, const cell_t* body, node_t ctx, int32_t code, node_t owner, uint32_t flags) { rt::not_built("function::push"); }
cell_t* function::make(cell_t* proto, cell_t* spec, int type) { rt::not_built("function::make"); }
uint32_t function::validate_spec(const cell_t* spec) { rt::not_built("function::validate_spec"); }
cell_t* function::collect_words(cell_t* spec, cell_t* body) { rt::not_built("function::collect_words"); }
int32_t function::count_locals(node_t spec, int32_t start, bool ask) { rt::not_built("function::count_locals"); }
void function::push_unused_refinement(int32_t n) { rt::not_built("function::push_unused_refinement"); }
cell_t* function::reflect(cell_t* value, int field_symbol) { rt::not_built("function::reflect"); }
int function::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("function::form"); }
int function::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("function::mold"); }
int function::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("function::compare"); }
cell_t* routine::push(const cell_t* spec, const cell_t* body, int32_t code, int32_t return_type, uint32_t flag) { rt::not_built("routine::push"); }
int routine::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("routine::form"); }
int routine::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("routine::mold"); }
int routine::compare(cell_t* v1, cell_t* v2, int mode) { rt::not_built("routine::compare"); }
cell_t* path::push(cell_t* block) { rt::not_built("path::push"); }
int path::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("path::mold"); }
cell_t* path::make_at(cell_t* c, int capacity) { rt::not_built("path::make_at"); }
// As with integers, make and to are two functions, so the two conversions can differ for paths.
cell_t* path::make(cell_t* proto, cell_t* spec, int type) { rt::not_built("path::make"); }
cell_t* path::to(cell_t* proto, cell_t* spec, int type) { rt::not_built("path::to"); }
int path::form(cell_t* value, cell_t* buffer, cell_t* part_arg, int part) { rt::not_built("path::form"); }
// For this type and for set_path, get_path and paren, the stubs cover just push and mold.
cell_t* lit_path::push(cell_t* block) { rt::not_built("lit_path::push"); }
int lit_path::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("lit_path::mold"); }
cell_t* set_path::push(cell_t* block) { rt::not_built("set_path::push"); }
int set_path::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("set_path::mold"); }
cell_t* get_path::push(cell_t* block) { rt::not_built("get_path::push"); }
int get_path::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("get_path::mold"); }
cell_t* paren::push(cell_t* block) { rt::not_built("paren::push"); }
int paren::mold(cell_t* value, cell_t* buffer, bool only, bool all, bool flat, cell_t* part_arg, int part, int indent) { rt::not_built("paren::mold"); }
