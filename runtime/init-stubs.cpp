// Weak stand-ins for the initialisers of modules not built yet. A stand-in datatype is
// registered with an empty action row, so its id, name and children exist; every other
// stand-in does nothing. A module's own definition replaces its stand-in at link time.
#include "runtime/actions.h"
#include "runtime/collector.h"
#include "runtime/init-list.h"

#define TUL_WEAK __attribute__((weak))

TUL_WEAK void unset::init() { datatype::register_(type::unset, 0, "unset!", empty_row()); }
TUL_WEAK void none::init() { datatype::register_(type::none, 0, "none!", empty_row()); }
TUL_WEAK void logic::init() { datatype::register_(type::logic, 0, "logic!", empty_row()); }
TUL_WEAK void series::init() { datatype::register_(type::series, 0, "series!", empty_row()); }
TUL_WEAK void block::init() { datatype::register_(type::block, type::series, "block!", empty_row()); }
TUL_WEAK void string::init() { datatype::register_(type::string, type::series, "string!", empty_row()); }
TUL_WEAK void binary::init() { datatype::register_(type::binary, type::string, "binary!", empty_row()); }
TUL_WEAK void integer::init() { datatype::register_(type::integer, 0, "integer!", empty_row()); }
TUL_WEAK void symbol::init() { datatype::register_(type::symbol, 0, "symbol!", empty_row()); }
TUL_WEAK void context::init() { datatype::register_(type::context, 0, "context!", empty_row()); }
TUL_WEAK void word::init() { datatype::register_(type::word, type::symbol, "word!", empty_row()); }
TUL_WEAK void lit_word::init() { datatype::register_(type::lit_word, type::word, "lit-word!", empty_row()); }
TUL_WEAK void set_word::init() { datatype::register_(type::set_word, type::word, "set-word!", empty_row()); }
TUL_WEAK void get_word::init() { datatype::register_(type::get_word, type::word, "get-word!", empty_row()); }
TUL_WEAK void refinement::init() { datatype::register_(type::refinement, type::word, "refinement!", empty_row()); }
TUL_WEAK void char_::init() { datatype::register_(type::char_, type::integer, "char!", empty_row()); }
TUL_WEAK void native::init() { datatype::register_(type::native, 0, "native!", empty_row()); }
TUL_WEAK void action::init() { datatype::register_(type::action, type::native, "action!", empty_row()); }
TUL_WEAK void op::init() { datatype::register_(type::op, type::native, "op!", empty_row()); }
TUL_WEAK void path::init() { datatype::register_(type::path, type::block, "path!", empty_row()); }
TUL_WEAK void lit_path::init() { datatype::register_(type::lit_path, type::path, "lit-path!", empty_row()); }
TUL_WEAK void set_path::init() { datatype::register_(type::set_path, type::path, "set-path!", empty_row()); }
TUL_WEAK void get_path::init() { datatype::register_(type::get_path, type::path, "get-path!", empty_row()); }
TUL_WEAK void function::init() { datatype::register_(type::function, type::context, "function!", empty_row()); }
TUL_WEAK void routine::init() { datatype::register_(type::routine, type::function, "routine!", empty_row()); }
TUL_WEAK void paren::init() { datatype::register_(type::paren, type::block, "paren!", empty_row()); }
TUL_WEAK void issue::init() { datatype::register_(type::issue, type::word, "issue!", empty_row()); }
TUL_WEAK void url::init() { datatype::register_(type::url, type::string, "url!", empty_row()); }
TUL_WEAK void file::init() { datatype::register_(type::file, type::url, "file!", empty_row()); }
TUL_WEAK void object::init() { datatype::register_(type::object, 0, "object!", empty_row()); }
TUL_WEAK void bitset::init() { datatype::register_(type::bitset, 0, "bitset!", empty_row()); }
TUL_WEAK void float_::init() { datatype::register_(type::float_, 0, "float!", empty_row()); }
TUL_WEAK void vector::init() { datatype::register_(type::vector, type::string, "vector!", empty_row()); }
TUL_WEAK void map::init() { datatype::register_(type::map, 0, "map!", empty_row()); }
TUL_WEAK void hash::init() { datatype::register_(type::hash, type::block, "hash!", empty_row()); }
TUL_WEAK void pair::init() { datatype::register_(type::pair, 0, "pair!", empty_row()); }
TUL_WEAK void percent::init() { datatype::register_(type::percent, type::float_, "percent!", empty_row()); }
TUL_WEAK void tuple::init() { datatype::register_(type::tuple, 0, "tuple!", empty_row()); }
TUL_WEAK void time_::init() { datatype::register_(type::time, type::float_, "time!", empty_row()); }
TUL_WEAK void tag::init() { datatype::register_(type::tag, type::string, "tag!", empty_row()); }
TUL_WEAK void email::init() { datatype::register_(type::email, type::string, "email!", empty_row()); }
TUL_WEAK void date::init() { datatype::register_(type::date, 0, "date!", empty_row()); }
TUL_WEAK void port::init() { datatype::register_(type::port, type::object, "port!", empty_row()); }
TUL_WEAK void money::init() { datatype::register_(type::money, 0, "money!", empty_row()); }
TUL_WEAK void ref::init() { datatype::register_(type::ref, type::string, "ref!", empty_row()); }
TUL_WEAK void point2D::init() { datatype::register_(type::point2D, 0, "point2D!", empty_row()); }
TUL_WEAK void point3D::init() { datatype::register_(type::point3D, 0, "point3D!", empty_row()); }
TUL_WEAK void image_backend::init() {}
TUL_WEAK void image::init() { datatype::register_(type::image, type::series, "image!", empty_row()); }
TUL_WEAK void print::init() {}
TUL_WEAK void platform::init() {}
TUL_WEAK void random_::init() {}
TUL_WEAK void alloc::init_memory() {}
TUL_WEAK void handle_table::init() {}
TUL_WEAK void actions::init() {}
TUL_WEAK void casefold::init() {}
TUL_WEAK void symbol::init_table() {}
TUL_WEAK void context::init_global() {}
TUL_WEAK void words::build() {}
TUL_WEAK void words::build_refinements() {}
TUL_WEAK void words::build_issues() {}
TUL_WEAK void natives::init() {}
TUL_WEAK void parse::init() {}
TUL_WEAK void ownership::init() {}
TUL_WEAK void crypto::init() {}
TUL_WEAK void compress::init_method_words() {}
TUL_WEAK void call::init() {}
TUL_WEAK void boot::load() {}
TUL_WEAK void interpreter::init() {}
TUL_WEAK void externals::init() {}
TUL_WEAK void collector::init_counters() {}
TUL_WEAK void float_text::init() {}
TUL_WEAK void handle_table::init_free_list() {}
TUL_WEAK void console_out::init() {}
TUL_WEAK void cycle::init() {}
TUL_WEAK void words::init_slots() {}
TUL_WEAK void unicode::init() {}
TUL_WEAK void casefold::init_size() {}
TUL_WEAK void string::init_constants() {}
TUL_WEAK void float_::init_constants() {}
TUL_WEAK void money::init_constants() {}
TUL_WEAK void simple_io::init() {}
TUL_WEAK void tulbin::init() {}
TUL_WEAK void collector::init() {}
TUL_WEAK void boot::run_top_level() {}
TUL_WEAK void console::launch() {}
namespace collector {
TUL_WEAK bool active_q = false;
}
