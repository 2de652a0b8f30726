// native! values.
#include "datatypes/native.h"
