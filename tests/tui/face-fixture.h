// Faces made without View, for the engine's tests: a face! of its 25 fields, and the state
// block that ties a face to its widget.
#pragma once
#include <cstdint>
#include <string>

#include "datatypes/block.h"
#include "datatypes/handle.h"
#include "datatypes/object.h"
#include "evaluator/lexer.h"
#include "runtime/stack.h"
#include "tui/widgets.h"

namespace face_fixture {

// A face! whose fields are none but for `fields` (a construct spec: its values are not
// evaluated). The spec stays on the stack: the caller's frame drops it.
inline cell_t face(const std::string& fields) {
    std::string text =
        "type: 'base offset: none size: none text: none image: none color: none menu: none "
        "data: none enabled?: true visible?: true selected: none flags: none options: none "
        "parent: none pane: none state: none rate: none edge: none para: none font: none "
        "actors: none extra: none draw: none " + fields;
    cell_t* spec = stack::push_slot();
    *spec = cell::none();
    lexer::scan(spec, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    return *object::construct(spec, nullptr, false);
}

// Gives the face the state block naming widget w, as making its view does.
inline void set_state(cell_t* face, const gui::widget_t* w) {
    cell_t* state = block::push_only(4);
    cell_t h = cell::none();
    handle::make_at(&h, gui::handle_of(w), handle::window);
    block::append_cell(state, &h);
    cell_t zero = cell::integer(0);
    block::append_cell(state, &zero);
    *gui::face_field_of(face, gui::FACE_OBJ_STATE) = *state;
}

}  // namespace face_fixture
