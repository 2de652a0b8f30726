// Every module initialiser the start-up sequence calls, in one place: naming an initialiser
// that no module defines fails the link.
#pragma once

namespace datatype { void init(); }
namespace unset { void init(); }
namespace none { void init(); }
namespace logic { void init(); }
namespace series { void init(); }
namespace block { void init(); }
namespace string { void init(); void init_constants(); }
namespace binary { void init(); }
namespace integer { void init(); }
namespace symbol { void init(); void init_table(); }
namespace context { void init(); void init_global(); }
namespace word { void init(); }
namespace lit_word { void init(); }
namespace set_word { void init(); }
namespace get_word { void init(); }
namespace refinement { void init(); }
namespace char_ { void init(); }
namespace native { void init(); }
namespace action { void init(); }
namespace op { void init(); }
namespace path { void init(); }
namespace lit_path { void init(); }
namespace set_path { void init(); }
namespace get_path { void init(); }
namespace function { void init(); }
namespace routine { void init(); }
namespace bitset { void init(); }
namespace map { void init(); }
namespace vector { void init(); }
namespace hash { void init(); }
namespace tuple { void init(); }
namespace image { void init(); }
namespace event { void init(); }
namespace tag { void init(); }
namespace email { void init(); }
namespace ref { void init(); }
namespace paren { void init(); }
namespace issue { void init(); }
namespace url { void init(); }
namespace simple_io { void init(); }
namespace os_info { void init(); }
namespace image_codec { void init(); }
namespace tulbin { void init(); }
namespace json_read { void init(); }
namespace csv_read { void init(); }
namespace json_write { void init(); }
namespace csv_write { void init(); }
namespace preprocessor_scan { void init(); }
namespace url_split { void init(); }
namespace system_routines { void init(); }
namespace text_routines { void init(); }
namespace event_routines { void init(); void set_values(); }
namespace gui { void init_draw(); }
namespace tool_routines { void init(); }
namespace terminal { void init(); }
namespace console { void init(); }
namespace gui { void module_init(); }
namespace routines { void init(); }
namespace file { void init(); }
namespace triple { void init(); }
namespace float_ { void init(); void init_constants(); }
namespace percent { void init(); }
namespace time_ { void init(); }
namespace date { void init(); }
namespace money { void init(); void init_symbols(); }
namespace pair { void init(); }
namespace point2D { void init(); }
namespace point3D { void init(); }
namespace typeset { void init(); void init_constants(); }
namespace error { void init(); }
namespace object { void init(); }
namespace handle { void init(); void init_names(); }
namespace print { void init(); }
namespace platform { void init(); }
namespace random_ { void init(); }
namespace alloc { void init_memory(); }
namespace handle_table { void init(); void init_free_list(); }
namespace actions { void init(); }
namespace casefold { void init(); void init_size(); }
namespace words { void build(); void build_refinements(); void build_issues(); void init_slots(); }
namespace natives { void init(); }
namespace ownership { void init(); }
namespace compress { void init(); }
namespace crypto { void init(); }
namespace port { void init(); }
namespace call { void init(); }
namespace http { void init(); }
namespace clipboard { void init(); }
namespace stack { void init(); }
namespace lexer { void init(); void init_tables(); }
namespace interpreter { void init(); }
namespace collector { void init_counters(); void init(); }
namespace float_text { void init(); }
namespace console_out { void init(); }
namespace cycle { void init(); }
namespace unicode { void init(); }

