// The 62 generic actions in number order (1..62). Slots 7-9 have no word of the language.
#pragma once

// X(name, "word"); K(name_, "word") for a name that is a C++ keyword: it keeps its trailing
// underscore in act::, and its entry takes one underscore only (and_ -> actions::and_entry),
// since C++ reserves identifiers that contain "__".
#define TUL_ACTIONS(X, K)                                                                       \
    X(make, "make") X(random, "random") X(reflect, "reflect") X(to, "to") X(form, "form")       \
    X(mold, "mold") X(eval_path, "") X(set_path, "") X(compare, "")                            \
    X(absolute, "absolute") X(add, "add") X(divide, "divide") X(multiply, "multiply")          \
    X(negate, "negate") X(power, "power") X(remainder, "remainder") X(round, "round")          \
    X(subtract, "subtract") X(even_q, "even?") X(odd_q, "odd?") K(and_, "and~")                \
    X(complement, "complement") K(or_, "or~") K(xor_, "xor~") X(append, "append")              \
    X(at, "at") X(back, "back") X(change, "change") X(clear, "clear") X(copy, "copy")          \
    X(find, "find") X(head, "head") X(head_q, "head?") X(index_q, "index?")                    \
    X(insert, "insert") X(length_q, "length?") X(move, "move") X(next, "next")                 \
    X(pick, "pick") X(poke, "poke") X(put, "put") X(remove, "remove") X(reverse, "reverse")    \
    X(select, "select") X(sort, "sort") X(skip, "skip") X(swap, "swap") X(tail, "tail")        \
    X(tail_q, "tail?") X(take, "take") X(trim, "trim") X(create, "create") X(close, "close")   \
    K(delete_, "delete") X(modify, "modify") X(open, "open") X(open_q, "open?")                \
    X(query, "query") X(read, "read") X(rename, "rename") X(update, "update") X(write, "write")
