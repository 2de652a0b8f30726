// Actor storms (tests/fuzz/tui-storm.h) from fixed seeds: random layouts whose actors change
// the face tree while random events are routed and a frame is rendered after each. Run in the
// sanitizer build, a freed widget read is a report; in either build a crash fails the test.
// TUL_STORM_SEEDS=N runs N seeds (`make test-long` runs 400) in place of the 24 of `make test`,
// and half as many lifetime storms (windows re-shown and faces moved while a window closes,
// halts at any step, reactions on the text being edited, a nested dialog that rebuilds its
// pane); TUL_STORM_FROM=S starts at seed S (1 by default), so TUL_STORM_FROM=S
// TUL_STORM_SEEDS=1 runs one seed again (of each), and TUL_FUZZ_SHOW=1 prints its script.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/handle.h"
#include "datatypes/integer.h"
#include "evaluator/interpreter.h"
#include "evaluator/routines.h"
#include "runtime/throw.h"
#include "tui/view-ops.h"
#include "tui/widgets.h"

#include "tests/fuzz/script-fuzz.h"
#include "tests/fuzz/tui-storm.h"
#include "tests/tui/face-fixture.h"

namespace {

// The input of a seed: splitmix64's bytes.
std::vector<uint8_t> input_of(uint64_t seed) {
    std::vector<uint8_t> bytes(240);
    uint64_t z = seed;
    for (uint8_t& b : bytes) {
        z += 0x9E3779B97F4A7C15ull;
        uint64_t x = z;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        b = static_cast<uint8_t>(x ^ (x >> 31));
    }
    bytes[0] = 0;  // no collector torture: the seeds stay quick
    return bytes;
}

// The storms' scripts have no step budget outside fuzz builds, and an actor may keep opening
// windows for as long as frames are drawn: a seed still running after 20 s is halted (as quit:
// the runner ends it) and named, without failing the test.
std::atomic<uint64_t> running{0}, halted{0};
std::atomic<bool> done{false};

// storm-sweep, run after a halted seed: the halt lands at any step, also between a widget's
// making and its face naming it, or between a window's making and its place on the screen,
// where nothing the script could still do would free it. What is left is destroyed here, so
// that the leak check at exit judges the seeds that ran to their end.
void sweep(cell_t* args) {
    for (size_t n = gui::widget_table.size() * 2 + 2; n > 0; n--) {
        gui::widget_t* root = nullptr;
        gui::for_each_widget([&](gui::widget_t* w) {
            if (!root && !w->parent) root = w;
        });
        if (!root) break;
        cell_t face = root->face;
        if (gui::face_handle(&face) != root) face_fixture::set_state(&face, root);
        gui::destroy_view(&face, false);
    }
    args[0] = cell::none();
}

void watchdog() {
    uint64_t seen = 0;
    auto since = std::chrono::steady_clock::now();
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        uint64_t now = running;
        if (now != seen) {
            seen = now;
            since = std::chrono::steady_clock::now();
        } else if (now && std::chrono::steady_clock::now() - since > std::chrono::seconds(20)) {
            std::fprintf(stderr, "storm seed %llu halted after 20 s\n", static_cast<unsigned long long>(now));
            halted = now;
            storm::quit_on_halt = true;
            interpreter::request_halt();
            since = std::chrono::steady_clock::now();
        }
    }
}

void run_seeds(const char* kind, uint64_t first, uint64_t seeds) {
    static bool added = (storm::add_routines(), routines::add({"storm-sweep", "", sweep}), true);  // before the runner's first boot
    (void)added;
    done = false;
    std::thread dog(watchdog);
    for (uint64_t seed = first; seed < first + seeds; seed++) {
        std::vector<uint8_t> in = input_of(seed);
        // A crash or a sanitizer report names no seed on its own: say which runs.
        std::fprintf(stderr, "%s seed %llu\n", kind, static_cast<unsigned long long>(seed));
        running = seed;
        script_fuzz::test_one(storm::script_of, in.data(), in.size(), 2000000);
        interpreter::cancel_halt();
        if (halted == seed) {
            script_fuzz::make_script = [](const uint8_t*, size_t) { return std::string("unview/all storm-sweep\n"); };
            script_fuzz::test_one(storm::script_of, in.data(), in.size(), 2000000);
            script_fuzz::make_script = storm::script_of;
            halted = 0;
        }
        storm::quit_on_halt = false;
    }
    running = 0;
    done = true;
    dog.join();
}

uint64_t seed_count() {
    const char* n = std::getenv("TUL_STORM_SEEDS");
    return n ? std::strtoull(n, nullptr, 10) : 24;
}

uint64_t first_seed() {
    const char* from = std::getenv("TUL_STORM_FROM");
    return from ? std::strtoull(from, nullptr, 10) : 1;
}

TEST(TuiStorm, FixedSeedsLeaveNoFreedWidgetRead) {
    storm::lifetime = false;
    run_seeds("storm", first_seed(), seed_count());
}

TEST(TuiStorm, LifetimeSeedsLeaveNoFreedWidgetRead) {
    storm::lifetime = true;
    uint64_t n = seed_count();
    run_seeds("lifetime storm", first_seed(), n > 1 ? n / 2 : n);
    storm::lifetime = false;
}

}  // namespace
