// What a Draw block paints on: the renderer's cell buffer, and the widget whose face it is.
#pragma once
#include <cstdint>

#include "tui/screen.h"

namespace gui {

constexpr uint32_t full_block = 0x2588;

struct draw_target_t {
    screen_t* screen;
    const void* widget;  // the face's widget (the `text` command's face objects need it)
};

}  // namespace gui
