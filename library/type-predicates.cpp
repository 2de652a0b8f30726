// The type predicates, routines of one argument answering a logic!. A single-type predicate
// compares the value's type id with its own; a family predicate reads the typeset its global
// word holds at every call, so assigning another typeset to `any-list!` changes what `any-list?`
// answers. Neither allocates.
#include "library/type-predicates.h"

#include <utility>

#include "datatypes/context.h"
#include "datatypes/none.h"
#include "datatypes/symbol.h"
#include "datatypes/typeset.h"
#include "evaluator/routines.h"

namespace type_predicates {

namespace {

constexpr const char* single_spec =
    R"("Returns true if the value is this type" value [any-type!] return: [logic!])";

template <uint32_t T>
void is_type(cell_t* args) {
    logic::make_at(args, cell::type_of(args) == T);
}

struct single_t {
    const char* name;
    routines::entry_t entry;
    int32_t type;
};

#define TUL_PRED(word, t) {word, is_type<type::t>, type::t}
const single_t singles[] = {
    TUL_PRED("bitset?", bitset),     TUL_PRED("binary?", binary),         TUL_PRED("block?", block),
    TUL_PRED("char?", char_),        TUL_PRED("email?", email),           TUL_PRED("file?", file),
    TUL_PRED("float?", float_),      TUL_PRED("get-path?", get_path),     TUL_PRED("get-word?", get_word),
    TUL_PRED("hash?", hash),         TUL_PRED("integer?", integer),       TUL_PRED("issue?", issue),
    TUL_PRED("lit-path?", lit_path), TUL_PRED("lit-word?", lit_word),     TUL_PRED("logic?", logic),
    TUL_PRED("map?", map),           TUL_PRED("none?", none),             TUL_PRED("pair?", pair),
    TUL_PRED("paren?", paren),       TUL_PRED("path?", path),             TUL_PRED("percent?", percent),
    TUL_PRED("refinement?", refinement), TUL_PRED("set-path?", set_path), TUL_PRED("set-word?", set_word),
    TUL_PRED("string?", string),     TUL_PRED("tag?", tag),               TUL_PRED("time?", time),
    TUL_PRED("typeset?", typeset),   TUL_PRED("tuple?", tuple),           TUL_PRED("unset?", unset),
    TUL_PRED("url?", url),           TUL_PRED("word?", word),             TUL_PRED("image?", image),
    TUL_PRED("date?", date),         TUL_PRED("money?", money),           TUL_PRED("ref?", ref),
    TUL_PRED("point2D?", point2D),   TUL_PRED("point3D?", point3D),       TUL_PRED("handle?", handle),
    TUL_PRED("error?", error),       TUL_PRED("action?", action),         TUL_PRED("native?", native),
    TUL_PRED("datatype?", datatype), TUL_PRED("function?", function),     TUL_PRED("object?", object),
    TUL_PRED("op?", op),             TUL_PRED("routine?", routine),       TUL_PRED("vector?", vector),
};
#undef TUL_PRED
static_assert(sizeof(singles) / sizeof(singles[0]) == 48);

// The family predicates and the global words whose typesets they read.
struct family_t {
    const char* name;
    const char* typeset_word;
    const char* spec;
};
#define TUL_FAMILY(f) \
    {f "?", f "!", R"("Returns true if the value is any type of )" f R"(" value [any-type!] return: [logic!])"}
const family_t families[] = {
    TUL_FAMILY("any-list"),   TUL_FAMILY("any-block"),  TUL_FAMILY("any-function"), TUL_FAMILY("any-object"),
    TUL_FAMILY("any-path"),   TUL_FAMILY("any-string"), TUL_FAMILY("any-word"),     TUL_FAMILY("series"),
    TUL_FAMILY("number"),     TUL_FAMILY("immediate"),  TUL_FAMILY("scalar"),       TUL_FAMILY("all-word"),
    TUL_FAMILY("any-point"),  TUL_FAMILY("planar"),
};
#undef TUL_FAMILY
constexpr int family_count = sizeof(families) / sizeof(families[0]);

// Each family word's index in the global context, found once the word exists (the library
// makes the typesets after the routines are bound).
int32_t family_index[family_count];

template <int F>
void is_family(cell_t* args) {
    bool member = false;
    int32_t i = family_index[F];
    if (i < 0) [[unlikely]] {
        int32_t sym = static_cast<int32_t>(symbol::make(families[F].typeset_word));
        i = context::find_word(context::cell_of(context::global), sym, true);
        family_index[F] = i;
    }
    if (i >= 0) {
        // Any other value in the word (a script assigned one) holds no type: false.
        const cell_t* ts = context::value_at(context::global, i);
        member = cell::is(ts, type::typeset) && typeset::member_q(ts, cell::type_of(args));
    }
    logic::make_at(args, member);
}

template <int... F>
constexpr routines::entry_t family_entries[] = {is_family<F>...};

template <int... F>
constexpr auto make_entries(std::integer_sequence<int, F...>) {
    return family_entries<F...>;
}

}  // namespace

void add_routines() {
    for (const single_t& s : singles) routines::add({s.name, single_spec, s.entry, type::logic, s.type});
    const routines::entry_t* entries = make_entries(std::make_integer_sequence<int, family_count>{});
    for (int f = 0; f < family_count; f++) {
        family_index[f] = -1;
        routines::add({families[f].name, families[f].spec, entries[f], type::logic});
    }
}

}  // namespace type_predicates
