// A 10,000-command Draw block run on a 200x50 face, as the renderer runs a shown face's block
// once a frame: parsing, argument checks and painting on the cell buffer. The commands are a
// mix of lines, boxes, circles, triangles, pens and text over the whole face.
#include <benchmark/benchmark.h>

#include <string>

#include "evaluator/lexer.h"
#include "program/start.h"
#include "runtime/stack.h"
#include "tui/draw-plot.h"
#include "tui/draw.h"
#include "tui/screen.h"

namespace {

cell_t* scan(const std::string& text) {
    cell_t* c = stack::push_slot();
    *c = cell::none();
    lexer::scan(c, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    return c;
}

void DrawBlockOnAFace(benchmark::State& state) {
    start::boot_for_tests();
    gui::init_draw();
    std::string text;
    for (int i = 0; i < 2000; i++) {
        int x = i % 190, y = i % 45;
        text += "pen " + std::to_string(i % 256) + ".0.0 line " + std::to_string(x) + "x" +
                std::to_string(y) + " " + std::to_string(x + 9) + "x" + std::to_string(y + 4) +
                " box " + std::to_string(x) + "x" + std::to_string(y) + " " + std::to_string(x + 6) +
                "x" + std::to_string(y + 3) + " circle " + std::to_string(x + 5) + "x" +
                std::to_string(y + 2) + " 2 text " + std::to_string(x) + "x" + std::to_string(y) +
                " \"ab\" ";
    }
    cell_t block = *scan(text);  // 10,000 commands
    gui::screen.resize_and_clear(200, 50);
    gui::draw_target_t target{&gui::screen, nullptr};
    gui::draw_ctx_t where;
    where.target = &target;
    where.right = 200, where.bottom = 50;
    for (auto _ : state) benchmark::DoNotOptimize(gui::do_draw(where, &block, true));
}
BENCHMARK(DrawBlockOnAFace)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
