// Weak stand-ins for the initialisers of modules not built yet. A stand-in datatype is
// registered with an empty action row, so its id, name and children exist; every other
// stand-in does nothing. A module's own definition replaces its stand-in at link time.
#include "runtime/actions.h"
#include "runtime/init-list.h"

// Defines the initialisers below as weak symbols, so code that calls them links even while a
// module has no definition of its own. One ordinary definition with the same qualified name and
// signature wins without a duplicate-symbol error, but it must really be linked in: a linker does
// not pull a member out of a static library just to override a weak definition it already has.
#define TUL_WEAK __attribute__((weak))

TUL_WEAK void binary::init() { datatype::register_(type::binary, type::string, "binary!", empty_row()); }
TUL_WEAK void url::init() { datatype::register_(type::url, type::string, "url!", empty_row()); }
// The second argument ties a type to another one, and ties can chain: file! names url!, which
// names string!. Types that pass 0 name none.
TUL_WEAK void file::init() { datatype::register_(type::file, type::url, "file!", empty_row()); }
TUL_WEAK void object::init() { datatype::register_(type::object, 0, "object!", empty_row()); }
TUL_WEAK void bitset::init() { datatype::register_(type::bitset, 0, "bitset!", empty_row()); }
TUL_WEAK void vector::init() { datatype::register_(type::vector, type::string, "vector!", empty_row()); }
TUL_WEAK void map::init() { datatype::register_(type::map, 0, "map!", empty_row()); }
TUL_WEAK void hash::init() { datatype::register_(type::hash, type::block, "hash!", empty_row()); }
TUL_WEAK void pair::init() { datatype::register_(type::pair, 0, "pair!", empty_row()); }
TUL_WEAK void percent::init() { datatype::register_(type::percent, type::float_, "percent!", empty_row()); }
TUL_WEAK void tuple::init() { datatype::register_(type::tuple, 0, "tuple!", empty_row()); }
// Only the namespace has the trailing underscore; the type id is type::time and the registered
// name is "time!".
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
TUL_WEAK void parse::init() {}
TUL_WEAK void crypto::init() {}
TUL_WEAK void call::init() {}
// A separate symbol from money::init, so a module that defines only one of the two still gets the
// other from here.
TUL_WEAK void money::init_constants() {}
TUL_WEAK void simple_io::init() {}
TUL_WEAK void tulbin::init() {}

