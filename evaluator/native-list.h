// The natives in table order (1-107). One list, many tables: the native numbers (nat::), the
// entry declarations and the registration order come from here.
//   X(name, "word")   the entry is natives::name_entry
//   K(name_, "word")  a name that is a C++ keyword keeps its trailing underscore in nat::, and
//                     its entry is natives::name_entry with one underscore (if_ -> if_entry):
//                     C++ reserves identifiers that contain "__".
#pragma once

// Expands to one X or K call per native, with nothing between the calls, so the macros passed in
// must supply their own commas or semicolons. Position is the number: if_ is 1, unless 2, reduce
// 35 and apply 107, so an entry added, removed or moved in the middle renumbers all that follow,
// while one added after apply leaves the rest alone. K exists because the two forms paste
// differently: X joins reduce with _entry, K joins if_ with entry. Each line but the last must end
// in its backslash, and a // comment inside would swallow the entries after it.
#define TUL_NATIVES(X, K)                                                                      \
    K(if_, "if") X(unless, "unless") X(either, "either") X(any, "any") X(all, "all")          \
    K(while_, "while") X(until, "until") X(loop, "loop") X(repeat, "repeat")                  \
    X(forever, "forever") X(foreach, "foreach") X(forall, "forall")                           \
    X(remove_each, "remove-each") X(func, "func") X(function, "function") X(does, "does")     \
    X(has, "has") K(switch_, "switch") K(case_, "case") K(do_, "do") X(get, "get")            \
    X(set, "set") X(print, "print") X(prin, "prin") X(equal_q, "equal?")                      \
    X(not_equal_q, "not-equal?") X(strict_equal_q, "strict-equal?") X(lesser_q, "lesser?")    \
    X(greater_q, "greater?") X(lesser_or_equal_q, "lesser-or-equal?")                         \
    X(greater_or_equal_q, "greater-or-equal?") X(same_q, "same?") K(not_, "not")              \
    X(type_q, "type?") X(reduce, "reduce") X(compose, "compose") X(stats, "stats")            \
    X(bind, "bind") X(in, "in") X(parse, "parse") K(union_, "union")                          \
    X(intersect, "intersect") X(unique, "unique") X(difference, "difference")                 \
    X(exclude, "exclude") X(complement_q, "complement?") X(dehex, "dehex")                    \
    X(enhex, "enhex") X(negative_q, "negative?") X(positive_q, "positive?") X(max, "max")     \
    X(min, "min") X(shift, "shift") X(to_hex, "to-hex") X(sine, "sine")                       \
    X(cosine, "cosine") X(tangent, "tangent") X(arcsine, "arcsine")                           \
    X(arccosine, "arccosine") X(arctangent, "arctangent") X(arctangent2, "arctangent2")       \
    X(nan_q, "NaN?") X(log_2, "log-2") X(log_10, "log-10") X(log_e, "log-e") X(exp, "exp")    \
    X(square_root, "square-root") X(construct, "construct") X(value_q, "value?")              \
    K(try_, "try") X(uppercase, "uppercase") X(lowercase, "lowercase")                        \
    X(as_pair, "as-pair") X(as_point2D, "as-point2D") X(as_point3D, "as-point3D")             \
    X(as_money, "as-money") K(break_, "break") K(continue_, "continue") K(exit_, "exit")      \
    K(return_, "return") K(throw_, "throw") K(catch_, "catch") X(extend, "extend")            \
    X(debase, "debase") X(to_local_file, "to-local-file") X(wait, "wait")                     \
    X(checksum, "checksum") X(unset, "unset") X(new_line, "new-line")                         \
    X(new_line_q, "new-line?") X(enbase, "enbase") X(context_q, "context?")                   \
    X(set_env, "set-env") X(get_env, "get-env") X(list_env, "list-env") X(now, "now")         \
    X(sign_q, "sign?") X(as, "as") X(call, "call") X(zero_q, "zero?") X(size_q, "size?")      \
    X(browse, "browse") X(compress, "compress") X(decompress, "decompress")                   \
    X(recycle, "recycle") X(transcode, "transcode") X(apply, "apply")
