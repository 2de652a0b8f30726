// action! values.
#include "datatypes/action.h"
