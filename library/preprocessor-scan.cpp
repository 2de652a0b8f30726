// The preprocessor's look ahead: whether code holds a value of a type anywhere the preprocessor's
// walk goes (the code and the blocks and parens inside it). With no macro defined, code without
// an issue! gives the walk nothing to do, and expand-directives returns it at once.
#include <unordered_set>
#include <vector>

#include "datatypes/datatype.h"
#include "datatypes/series.h"
#include "evaluator/routines.h"
#include "runtime/memory.h"

namespace preprocessor_scan {

namespace {

// [code [block! paren!] type [datatype!]]: true when a value of the type is found, and when a
// block holds itself (the walk then reports what it reports).
void holds_entry(cell_t* args) {
    uint32_t wanted = datatype::id_of(&args[1]);
    struct frame_t {
        alloc::node_t node;
        uint32_t at;
    };
    std::vector<frame_t> path{{series::node_of(&args[0]), 0}};
    std::unordered_set<alloc::node_t> on_path{series::node_of(&args[0])}, done;
    bool found = false;
    while (!path.empty() && !found) {
        frame_t& f = path.back();
        alloc::series_buffer_t* b = alloc::buffer_of(f.node);
        uint32_t n = (b->tail - b->head) / static_cast<uint32_t>(sizeof(cell_t));
        if (f.at >= n) {
            on_path.erase(f.node);
            done.insert(f.node);
            path.pop_back();
            continue;
        }
        const cell_t* c = b->head_cell() + f.at++;
        uint32_t t = cell::type_of(c);
        if (t == wanted) {
            found = true;
        } else if (t == type::block || t == type::paren) {
            alloc::node_t inner = series::node_of(c);
            if (on_path.count(inner)) {
                found = true;  // a block inside itself
            } else if (!done.count(inner)) {
                on_path.insert(inner);
                path.push_back({inner, 0});
            }
        }
    }
    args[0] = cell::logic(found);
}

}  // namespace

void init() {
    routines::add({"block-holds-type?",
                   R"("Internal Use Only" code [block! paren!] type [datatype!] return: [logic!])", holds_entry,
                   type::logic});
}

}  // namespace preprocessor_scan
