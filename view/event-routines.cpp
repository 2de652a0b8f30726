// View's routines over event! and faces, and the global `null-handle`: the handle! that stands
// for the absence of a parent widget.
#include "view/event-routines.h"

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/handle.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "evaluator/routines.h"

namespace event_routines {

namespace {

void event_q(cell_t* args) { logic::make_at(args, cell::is(args, type::event)); }

// The text terminal posts no events: nothing is delivered, and the answer says so.
void send_event_os(cell_t* args) { logic::make_at(args, false); }

bool same_word_q(const cell_t* w, uint32_t canonical) {
    return symbol::resolve(static_cast<uint32_t>(word::symbol_of(w))) == canonical;
}

// A word facet is the flag itself; a block facet holds it (as a word or lit-word) from its
// position on.
void find_flag_q(cell_t* args) {
    const cell_t* facet = args;
    uint32_t flag = symbol::resolve(static_cast<uint32_t>(word::symbol_of(args + 1)));
    bool found = false;
    if (cell::is(facet, type::word)) {
        found = same_word_q(facet, flag);
    } else if (cell::is(facet, type::block)) {
        for (int32_t i = 0, n = block::length(facet); i < n && !found; i++) {
            const cell_t* v = block::ts_abs_at(facet, series::index_of(facet) + static_cast<uint32_t>(i));
            found = (cell::is(v, type::word) || cell::is(v, type::lit_word)) && same_word_q(v, flag);
        }
    }
    logic::make_at(args, found);
}

}  // namespace

void init() {
    routines::add({"event?", R"("Returns true if the value is this type" value [any-type!] return: [logic!])",
                   event_q, type::logic});
    routines::add({"send-event-os", "event [event!] queued? [logic!] return: [logic!]", send_event_os,
                   type::logic});
    routines::add({"find-flag?", "facet [any-type!] flag [word!] return: [logic!]", find_flag_q,
                   type::logic});
}

void set_values() {
    cell_t null = cell::none();
    handle::make_at(&null, 0, handle::null);
    context::set_global(static_cast<int32_t>(symbol::make("null-handle")), &null);
}

}  // namespace event_routines
