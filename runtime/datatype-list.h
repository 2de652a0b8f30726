// The datatypes in id order (1..54). One list, many tables: the type-id enum, the name table
// and the registration-order checks all come from here.
#pragma once

// X(id-name, "name!")
#define TUL_DATATYPES(X)                                                                       \
    X(datatype, "datatype!") X(unset, "unset!") X(none, "none!") X(logic, "logic!")            \
    X(block, "block!") X(paren, "paren!") X(string, "string!") X(file, "file!")                \
    X(url, "url!") X(char_, "char!") X(integer, "integer!") X(float_, "float!")                \
    X(symbol, "symbol!") X(context, "context!") X(word, "word!") X(set_word, "set-word!")      \
    X(lit_word, "lit-word!") X(get_word, "get-word!") X(refinement, "refinement!")             \
    X(issue, "issue!") X(native, "native!") X(action, "action!") X(op, "op!")                  \
    X(function, "function!") X(path, "path!") X(lit_path, "lit-path!")                         \
    X(set_path, "set-path!") X(get_path, "get-path!") X(routine, "routine!")                   \
    X(bitset, "bitset!") X(triple, "triple!") X(object, "object!") X(typeset, "typeset!")      \
    X(error, "error!") X(vector, "vector!") X(hash, "hash!") X(pair, "pair!")                  \
    X(percent, "percent!") X(tuple, "tuple!") X(map, "map!") X(binary, "binary!")              \
    X(series, "series!") X(time, "time!") X(tag, "tag!") X(email, "email!")                    \
    X(handle, "handle!") X(date, "date!") X(port, "port!") X(money, "money!") X(ref, "ref!")   \
    X(point2D, "point2D!") X(point3D, "point3D!") X(image, "image!") X(event, "event!")
