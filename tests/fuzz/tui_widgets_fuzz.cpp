// libFuzzer target over the widget classes: a window holding a face of every class (two fields,
// one a password field, a button, a text-list, a check, two radios, a progress bar, a
// group-box, a base placing a field's caret, rich text, an area) is shown without a terminal,
// and the input's bytes reach its input queue in chunks, each decoded and routed as one frame
// of the event loop would (keys to the focused widget, mouse reports down the tree). Faults: a
// crash, a sanitizer report, a field whose text grew wider than the field.
//
// Build:  CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTUL_FUZZ=ON
//         -DTUL_SANITIZE=ON && cmake --build build-fuzz --target tui-widgets-fuzz
// Run:    build-fuzz/tests/fuzz/tui-widgets-fuzz -max_total_time=600 -timeout=30 CORPUS
#include <cstdint>
#include <cstdlib>
#include <string>

#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "evaluator/routines.h"
#include "tests/fuzz/script-fuzz.h"
#include "tui/input-route.h"
#include "tui/render.h"
#include "tui/widgets.h"

namespace {

// A field's text never grows past its width by typing (the script set texts that fit).
void check_fields() {
    static const uint32_t field = symbol::resolve(symbol::make("field"));
    gui::for_each_widget([](gui::widget_t* w) {
        if (w->type != field) return;
        const cell_t* text = gui::face_field_of(&w->face, gui::FACE_OBJ_TEXT);
        if (!cell::is(text, type::string)) return;
        gui::text_size_t size = gui::text_size_wrapped(gui::text_of(text), 0);
        if (size.width > static_cast<int>(w->right - w->x)) std::abort();
    });
}

// fuzz-feed: the bytes arrive as one frame's input.
void feed(cell_t* args) {
    alloc::series_buffer_t* b = series::buffer(args);
    const uint8_t* p = b->head_ptr() + args->w1;
    const uint8_t* end = b->tail_ptr();
    // Arrived long ago: whatever the bytes hold is read now, as it stands.
    gui::input_queue.append(p, size_t(end - p), 0);
    gui::decode_input(gui::input_queue);
    check_fields();
}

const char hex[] = "0123456789ABCDEF";

std::string script_of(const uint8_t* data, size_t size) {
    std::string s =
        "unview/all system/view/platform/mouse-event?: true\n"
        "view/no-wait [f: field 8 \"ab\" field 6 password button \"b\" "
        "text-list 10x3 data [\"a\" \"b\" \"c\" \"d\" \"e\"] check \"c\" radio \"r\" data true "
        "radio \"s\" return progress 10x1 data 50% group-box 10x3 [text \"in\"] "
        "base 2x1 options [caret: f] rich-text \"rt\" 6x1 data [1x1 bold] area 10x3]\n";
    // Chunks whose lengths come from the input: a length byte, then that many bytes (mod 17).
    size_t i = 1;
    while (i < size) {
        size_t chunk = data[i++] % 17;
        s += "fuzz-feed #{";
        for (size_t k = 0; k < chunk && i < size; ++k, ++i) {
            s += hex[data[i] >> 4];
            s += hex[data[i] & 15];
        }
        s += "}\n";
    }
    s += "unview/all\n";
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    routines::add({"fuzz-feed", "bytes [binary!]", feed});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return script_fuzz::test_one(script_of, data, size, 200000);
}
