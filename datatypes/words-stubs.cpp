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

