// Stand-ins until console output lands.
#include "runtime/print.h"

#include "runtime/throw.h"

namespace print {
void add_hooks(value_hook_t, raw_hook_t) { rt::not_built("print::add_hooks"); }
void remove_hooks(value_hook_t, raw_hook_t) { rt::not_built("print::remove_hooks"); }
void call_value_hooks(const cell_t*, bool) { rt::not_built("print::call_value_hooks"); }
void call_raw_hooks(const char*, uint32_t, int) { rt::not_built("print::call_raw_hooks"); }
void console_print(const cell_t*, bool) { rt::not_built("print::console_print"); }
}  // namespace print
namespace console_out {
void write_units(const uint8_t*, uint32_t, uint32_t, bool) { rt::not_built("console_out::write_units"); }
void write_utf8(const uint8_t*, uint32_t, uint32_t, bool) { rt::not_built("console_out::write_utf8"); }
const char* write_c_string(const char*) { rt::not_built("console_out::write_c_string"); }
void write_bytes(const char*, size_t) { rt::not_built("console_out::write_bytes"); }
void write_integer(int32_t) { rt::not_built("console_out::write_integer"); }
void write_hex_byte(uint32_t) { rt::not_built("console_out::write_hex_byte"); }
void write_hex_pointer(uint32_t) { rt::not_built("console_out::write_hex_pointer"); }
double write_float64(double) { rt::not_built("console_out::write_float64"); }
float write_float32(float) { rt::not_built("console_out::write_float32"); }
void flush() { rt::not_built("console_out::flush"); }
void print_line(const char*) { rt::not_built("console_out::print_line"); }
int set_output_fd(int) { rt::not_built("console_out::set_output_fd"); }
}  // namespace console_out
