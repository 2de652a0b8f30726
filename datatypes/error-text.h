// The text side of error! values: message templates, value rendering for the report, field
// molding, and the few services of other modules the report needs (symbols, printing).
#pragma once
#include <cstdint>
#include <string>

#include "runtime/actions.h"
#include "runtime/cell.h"

namespace error_text {

may_allocate uint32_t intern(const char* text);  // a symbol id
std::string symbol_text(uint32_t symbol);

// The value formed (mold = false) or molded, UTF-8; limit > 0 stops writers of several values
// before the next value once that many characters are written (the text may pass it).
may_allocate std::string render(const cell_t* value, bool mold, bool flat, int limit,
                                bool only = false);
size_t count_chars(const std::string& utf8);

// Appends the message of a template (its source text) for the error; a syntax error's
// arguments are formed, others molded flat. False when a word template names a field that is
// neither string nor block (the caller rewrites the error).
may_allocate bool append_message(std::string& out, cell_t* error, const char* template_,
                                 bool syntax);

// Field lines of mold (object form: "make error! [" ... "]").
may_allocate std::string mold_fields(cell_t* error, bool only, bool all, bool flat, int indent);
int compare_fields(cell_t* a, cell_t* b, int mode);
may_allocate cell_t* eval_path(cell_t* parent, cell_t* element, const path_step_t& step);

// system/state/stack-trace, read live: 0 when it holds no integer. Until the system object
// exists the level is stack_trace (1; the C++ tests set it).
int stack_trace_level();
extern int stack_trace;
may_allocate void capture_files(cell_t* error);
may_allocate cell_t* make_from_set_words(const cell_t* spec);

// Nonzero while an error report is formed: URL values then render without their password.
extern int reporting;
struct reporting_scope {
    reporting_scope() { reporting++; }
    ~reporting_scope() { reporting--; }
    reporting_scope(const reporting_scope&) = delete;
    reporting_scope& operator=(const reporting_scope&) = delete;
};
// The URL's text with the part from the first ":" after "scheme://" to the last "@" shown as
// "***": the user name stays, the password (whatever it holds, "/", "?" and "#" included) goes.
std::string hide_url_password(const std::string& url);

void print_line(const std::string& text);  // through the print hooks, with a new line
may_allocate void append_utf8(cell_t* buffer, const std::string& text);

}  // namespace error_text
