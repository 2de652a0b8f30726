// Contexts and binding.
#include "datatypes/context.h"

namespace context {

node_t global = 0;

}  // namespace context
