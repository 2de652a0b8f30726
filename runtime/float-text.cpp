// Stand-ins until float text lands.
#include "runtime/float-text.h"

#include "runtime/throw.h"

namespace float_text {
const char* to_digits(double, int, int*, int*, int*, bool) { rt::not_built("float_text::to_digits"); }
const char* form_float(double, int, bool) { rt::not_built("float_text::form_float"); }
double to_double(const char*, const char*, int32_t, int32_t*) { rt::not_built("float_text::to_double"); }
}  // namespace float_text
