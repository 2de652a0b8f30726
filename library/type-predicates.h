// The type predicates (block?, any-list? ...), bound to their words as routine! values.
#pragma once

namespace type_predicates {
void add_routines();  // adds them to the routine registry; before routines::init
}  // namespace type_predicates
