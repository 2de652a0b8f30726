// The run-time words: symbol ids and word cells the run time compares against, made once at
// start-up (while booting, so every word cell sits in the root block and never moves) and
// never looked up by text afterwards.
//
//   words::self           symbol id (-1 until built)
//   words::w::at          word! cell bound to the global context (null until built)
//   words::ref::local     unbound refinement! cell
//   words::issue_ooo      issue! cell
#pragma once
#include <cstdint>

#include "runtime/cell.h"

// Symbol ids, in the order they are made. X(c++ name, "text"); AGAIN makes a name a second
// time into the same slot.
#define TUL_RT_SYMBOLS(X, AGAIN)                                                              \
    X(spec, "spec") X(body, "body") X(words_, "words") X(class_, "class")                     \
    X(logic_t, "logic!") X(integer_t, "integer!") X(char_t, "char!") X(float_t, "float!")     \
    X(percent_t, "percent!") X(any_type_t, "any-type!")                                      \
    X(exit_, "exit") X(return_, "return")                                                     \
    X(Windows, "Windows") X(Syllable, "Syllable") X(macOS, "macOS") X(Linux, "Linux")         \
    X(NetBSD, "NetBSD")                                                                       \
    X(repeat, "repeat") X(foreach, "foreach") X(map_each, "map-each")                         \
    X(remove_each, "remove-each")                                                             \
    X(any, "any") X(break_, "break") X(copy, "copy") X(end, "end") X(fail, "fail")            \
    X(into, "into") X(opt, "opt") X(not_, "not") X(quote, "quote") X(case_, "case")           \
    X(reject, "reject") X(set, "set") X(skip, "skip") X(some, "some") X(thru, "thru")         \
    X(to, "to") X(none, "none") X(pipe, "|") X(dash, "-") X(if_, "if") X(remove_, "remove")   \
    X(while_, "while") X(insert, "insert") X(only, "only") X(collect, "collect")              \
    X(keep, "keep") X(pick, "pick") X(ahead, "ahead") X(after, "after")                       \
    X(x, "x") X(y, "y") X(z, "z")                                                             \
    X(self, "self") X(values, "values") X(owner, "owner") X(owned, "owned")                   \
    X(events_q, "events?")                                                                    \
    X(true_, "true") X(false_, "false") X(yes, "yes") X(no, "no") X(on, "on") X(off, "off")   \
    X(type, "type") X(face, "face") X(window, "window") X(offset, "offset") X(key, "key")      \
    X(flag, "flag") X(code, "code") X(picked, "picked") X(flags, "flags")                     \
    X(away_q, "away?") X(ctrl_q, "ctrl?") X(shift_q, "shift?") X(down_q, "down?")             \
    X(mid_down_q, "mid-down?") X(alt_down_q, "alt-down?") X(aux_down_q, "aux-down?")          \
    X(orientation, "orientation")                                                             \
    X(get, "get") X(put, "put") X(post, "post") X(head, "head") X(size, "size")               \
    X(rgb, "rgb") X(alpha, "alpha") X(argb, "argb")                                           \
    X(date, "date") X(year, "year") X(month, "month") X(day, "day") X(zone, "zone")           \
    X(isoweek, "isoweek") X(week, "week") X(weekday, "weekday") X(yearday, "yearday")         \
    X(julian, "julian") X(time_, "time") X(hour, "hour") X(minute, "minute")                  \
    X(second, "second") X(timezone, "timezone")                                               \
    AGAIN(code, "code") X(amount, "amount")                                                   \
    X(user, "user") X(host, "host")                                                           \
    X(system_, "system") X(system_global, "system-global") X(stack, "stack")                  \
    X(trace, "trace") X(no_trace, "no-trace")                                                 \
    X(state, "state") X(stack_trace, "stack-trace") X(locale, "locale") X(months, "months")

// Word cells made by adding the symbol to the global context: the platform names and the
// parse keywords. `collect` is made twice (one slot).
#define TUL_RT_GLOBAL_WORDS(X, AGAIN)                                                         \
    X(Windows, "Windows") X(Syllable, "Syllable") X(macOS, "macOS") X(Linux, "Linux")         \
    X(NetBSD, "NetBSD")                                                                       \
    X(to, "to") X(thru, "thru") X(not_, "not") X(remove_, "remove") X(while_, "while")        \
    X(collect, "collect") X(keep, "keep") X(ahead, "ahead") X(pipe, "|") X(any, "any")        \
    X(some, "some") X(copy, "copy") X(opt, "opt") X(into, "into") X(insert, "insert")         \
    X(if_, "if") X(quote, "quote") AGAIN(collect, "collect") X(set, "set") X(case_, "case")

// Word cells made by loading their text (`end` is added by symbol instead, in the same place).
#define TUL_RT_LOADED_WORDS(X)                                                                \
    X(at, "at") X(back, "back") X(find, "find") X(head, "head") X(head_q, "head?")            \
    X(index_q, "index?") X(length_q, "length?") X(next, "next") X(pick, "pick")               \
    X(skip, "skip") X(select_, "select") X(tail, "tail") X(tail_q, "tail?")                   \
    X(change, "change") X(changed, "changed") X(clear, "clear") X(cleared, "cleared")         \
    X(set_path, "set-path") X(append, "append") X(appended, "appended") X(move, "move")       \
    X(moved, "moved") X(poke, "poke") X(poked, "poked") X(put, "put") X(put_ed, "put-ed")     \
    X(removed, "removed") X(random_, "random") X(randomized, "randomized")                    \
    X(reverse, "reverse") X(reversed, "reversed") X(sort, "sort") X(sorted, "sorted")         \
    X(swap, "swap") X(swaped, "swaped") X(take, "take") X(taken, "taken") X(trim, "trim")     \
    X(trimmed, "trimmed") X(inserted, "inserted") X(uppercase, "uppercase")                   \
    X(lowercase, "lowercase") X(checksum, "checksum")                                         \
    X(push, "push") X(pop, "pop") X(fetch, "fetch") X(match, "match") X(iterate, "iterate")   \
    X(paren, "paren")                                                                         \
    X(anon, "<anon>") X(body, "<body>") X(not_found, "<not-found>")                           \
    X(end, "end")                                                                             \
    X(add, "add") X(subtract, "subtract") X(divide, "divide")                                 \
    X(on_parse_event, "on-parse-event") X(on_change_entry, "on-change*")                      \
    X(on_deep_change_entry, "on-deep-change*") X(type, "type") X(id, "id") X(try_, "try")     \
    X(catch_, "catch") X(name, "name") X(multiply, "multiply") X(browse, "browse")            \
    X(open, "open") X(create, "create") X(close, "close") X(delete_, "delete")                \
    X(modify, "modify") X(query, "query") X(read, "read") X(rename_, "rename")                \
    X(update, "update") X(write, "write")                                                     \
    X(prescan, "prescan") X(scan, "scan") X(load, "load") X(error, "error")                   \
    X(comment, "comment")                                                                     \
    X(init, "init") X(exec, "exec") X(call, "call") X(return_, "return") X(enter, "enter")    \
    X(exit_, "exit") X(prolog, "prolog") X(epilog, "epilog") X(throw_, "throw")               \
    X(expr, "expr")                                                                           \
    X(interp_callback, "<interp-callback>") X(lexer_callback, "<lexer-callback>")             \
    X(parse_callback, "<parse-callback>") X(compare_callback, "<compare-callback>")           \
    X(throw_category, "throw") X(note, "note") X(syntax, "syntax") X(script, "script")        \
    X(math, "math") X(access, "access") X(user, "user") X(internal, "internal")               \
    X(invalid_error, "invalid-error") X(local, "local") X(applied, "<applied>")

#define TUL_RT_REFINEMENTS(X)                                                                 \
    X(local, "local") X(extern_, "extern") X(compare, "compare") X(part, "part")              \
    X(skip, "skip") X(with, "with")

namespace words {

#define TUL_RT_DECLARE(n, s) extern int32_t n;
#define TUL_RT_SKIP(n, s)
TUL_RT_SYMBOLS(TUL_RT_DECLARE, TUL_RT_SKIP)
#undef TUL_RT_DECLARE
extern int32_t changed_symbol;  // the symbol of the word `changed`, for change notification

namespace w {
#define TUL_RT_DECLARE(n, s) extern cell_t* n;
TUL_RT_GLOBAL_WORDS(TUL_RT_DECLARE, TUL_RT_SKIP)
TUL_RT_LOADED_WORDS(TUL_RT_DECLARE)
#undef TUL_RT_DECLARE
}  // namespace w

namespace ref {
#define TUL_RT_DECLARE(n, s) extern cell_t* n;
TUL_RT_REFINEMENTS(TUL_RT_DECLARE)
#undef TUL_RT_DECLARE
}  // namespace ref
#undef TUL_RT_SKIP

extern cell_t* issue_ooo;

void init_slots();  // every slot to its unfilled value
void build();
// The symbols the value stack names its frames with (part of build; fixtures that bring up
// less call it alone).
void name_frames();
void build_refinements();
void build_issues();

}  // namespace words
