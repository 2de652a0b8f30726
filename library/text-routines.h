// The native cores of rejoin, split and replace (join-texts, split-text, replace-text).
#pragma once

namespace text_routines {
void init();  // adds them to the routine registry; before routines::init
}  // namespace text_routines
