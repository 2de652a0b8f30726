// Whole-file reading and writing and the directory operations, over the platform's files.
#include "services/simple-io.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/binary.h"
#include "datatypes/block.h"
#include "datatypes/integer.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "evaluator/interpreter.h"
#include "runtime/raise.h"
#include "runtime/hooks.h"
#include "runtime/platform/file-system.h"
#include "runtime/print.h"
#include "runtime/stack.h"
#include "runtime/unicode.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#if __has_include("datatypes/date.h")
#include "datatypes/date.h"
#endif

namespace simple_io {

namespace {

// The most a series can hold: larger content raises cannot-open rather than being cut.
constexpr int64_t max_content = 0x7FFFFFFF;

// The integer of a /part or /seek argument: a negative or non-integer one raises
// invalid-refine-arg naming the refinement.
int64_t refinement_int(const cell_t* arg, const char* name) {
    if (!cell::is(arg, type::integer) || integer::get(arg) < 0) {
        cell_t* word = word::push_symbol(static_cast<int32_t>(symbol::intern(name)));
        fire(err::script_invalid_refine_arg, word, arg);
    }
    return integer::get(arg);
}

[[noreturn]] void cannot_open(const cell_t* file) { fire(err::access_cannot_open, file); }

// The bytes a value writes: a string's local bytes (file::to_local_bytes: UTF-8, a character
// standing for an undecodable byte as that byte), a binary's bytes, any other value's mold. A
// part limit counts characters (bytes of a binary); -1 takes everything.
void value_to_bytes(cell_t* value, int64_t part, std::string& out) {
    uint32_t t = cell::type_of(value);
    if (t == type::binary) {
        int64_t n = binary::rs_length_q(value);
        if (part >= 0 && part < n) n = part;
        out.append(reinterpret_cast<const char*>(binary::rs_head(value)), static_cast<size_t>(n));
        return;
    }
    cell_t v = *value;
    cell_t* text = &v;
    cell_t* held = nullptr;
    if (t != type::string) {
        held = stack::push_slot();
        string::make_at(held, 64, 1);
        actions::mold_value(value, held, {});
        text = held;
    }
    file::to_local_bytes(text, part > 0x7FFFFFFF ? -1 : static_cast<int32_t>(part), out);
    if (held) stack::pop(1);
}

// The listing of a directory as file! values, folders ending in "/".
cell_t* read_dir(cell_t* file, const std::string& path) {
    std::vector<std::string> names;
    if (!files::list_dir(path.c_str(), names)) cannot_open(file);
    cell_t* block = block::push_only(static_cast<int32_t>(names.size()));
    for (const std::string& name : names) {
        cell_t* s = file::push_local_name(name, true);
        cell_t v = *s;
        stack::pop(1);
        block::append_cell(block, &v);
    }
    return block;
}

}  // namespace

namespace {

// An open file and how many bytes of it are wanted: -1 when the file reports no size (pipes,
// /proc files), which are then read to the end in pieces.
struct source_t {
    int fd = -1;
    int64_t size = -1;
    bool ok = false;
    ~source_t() {
        if (fd >= 0) files::close_file(fd);
    }
};

void open_source(source_t& src, const char* path, int64_t seek, int64_t part) {
    src.fd = files::open_file(path, files::mode_read);
    if (src.fd < 0) return;
    int64_t size = files::file_size(src.fd);
    src.ok = size >= 0;
    if (!src.ok || size == 0) return;  // size 0: no size reported
    if (seek > 0) {
        if (seek >= size) size = 0;
        else {
            src.ok = files::seek_file(src.fd, seek) == seek;
            size -= seek;
        }
    }
    if (part >= 0 && part < size) size = part;
    if (size > max_content) src.ok = false;
    src.size = size;
}

// Reads up to `size` bytes into dst; the count read, or -1 on a read error.
int64_t read_sized(int fd, uint8_t* dst, int64_t size) {
    int64_t got = 0;
    while (got < size) {
        int64_t n = files::read_data(fd, dst + got, size - got);
        if (n < 0) return -1;
        if (n == 0) break;
        got += n;
    }
    return got;
}

bool read_unsized(int fd, int64_t seek, int64_t part, std::string& out) {
    if (part == 0) return true;
    char chunk[65536];
    int64_t skipped = 0;
    for (;;) {
        int64_t n = files::read_data(fd, chunk, sizeof chunk);
        if (n == files::read_halted) {
            interpreter::check_halt();  // a halt function that returns: the read goes on
            continue;
        }
        if (n < 0) return false;
        if (n == 0) return true;
        int64_t from = 0;
        if (seek > skipped) {
            from = seek - skipped < n ? seek - skipped : n;
            skipped += from;
        }
        out.append(chunk + from, static_cast<size_t>(n - from));
        if (part >= 0 && static_cast<int64_t>(out.size()) >= part) {
            out.resize(static_cast<size_t>(part));
            return true;
        }
        if (static_cast<int64_t>(out.size()) > max_content) return false;
    }
}

}  // namespace

bool read_all(const char* path, int64_t seek, int64_t part, std::string& out) {
    source_t src;
    open_source(src, path, seek, part);
    if (!src.ok) return false;
    if (src.size < 0) return read_unsized(src.fd, seek, part, out);
    // A regular file: one allocation of what is wanted and one read.
    out.resize(static_cast<size_t>(src.size));
    int64_t got = read_sized(src.fd, reinterpret_cast<uint8_t*>(out.data()), src.size);
    if (got < 0) return false;
    out.resize(static_cast<size_t>(got));
    return true;
}

namespace {

// A regular file read straight into the binary that holds it: no second copy of a large file.
cell_t* read_binary(cell_t* file, const char* path, int64_t seek, int64_t part) {
    source_t src;
    open_source(src, path, seek, part);
    if (!src.ok) cannot_open(file);
    if (src.size < 0) {
        std::string bytes;
        if (!read_unsized(src.fd, seek, part, bytes)) cannot_open(file);
        return binary::load(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    cell_t* bin = binary::load(nullptr, 0);
    binary::reserve_bytes(bin, static_cast<uint32_t>(src.size));
    // Nothing allocates from here on: the buffer's address holds while the file is read.
    alloc::series_buffer_t* b = series::buffer(bin);
    int64_t got = read_sized(src.fd, b->data() + b->tail, src.size);
    if (got < 0) cannot_open(file);
    b->tail += static_cast<uint32_t>(got);
    return bin;
}

}  // namespace

namespace {
// Only a mark that starts the bytes is dropped; one further on is a character.
size_t mark_length(const std::string& bytes) {
    return unicode::mark_length(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
}  // namespace

// CR LF folded to LF in place (no second copy of a large file).
cell_t* string_from_bytes(std::string& bytes) {
    size_t from = mark_length(bytes);
    size_t n = bytes.size();
    // Up to the first CR nothing moves.
    const void* cr = n > from ? std::memchr(bytes.data() + from, '\r', n - from) : nullptr;
    size_t to = cr ? static_cast<size_t>(static_cast<const char*>(cr) - bytes.data()) : n;
    for (size_t i = to; i < n; i++) {
        if (bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n') continue;
        bytes[to++] = bytes[i];
    }
    bytes.resize(to);
    return string::load(bytes.data() + from, static_cast<uint32_t>(bytes.size() - from), 0);
}

cell_t* split_lines(const std::string& bytes) {
    cell_t* block = block::push_only(8);
    size_t start = mark_length(bytes);
    auto add = [&](size_t from, size_t to) {
        cell_t* s = string::load(bytes.data() + from, static_cast<uint32_t>(to - from), 0);
        cell_t v = *s;
        stack::pop(1);
        block::append_cell(block, &v);
    };
    for (size_t i = 0; i < bytes.size(); i++) {
        if (bytes[i] != '\n') continue;
        size_t end = i;
        if (end > start && bytes[end - 1] == '\r') end--;
        add(start, end);
        start = i + 1;
    }
    if (start < bytes.size()) add(start, bytes.size());
    return block;
}

cell_t* read(cell_t* file, const read_opts_t& opts) {
    std::string path = file::to_local_path(file, false);
    if (file::dir_path_q(path)) return read_dir(file, path);
    int64_t part = opts.part ? refinement_int(opts.part, "part") : -1;
    int64_t seek = opts.seek ? refinement_int(opts.seek, "seek") : -1;
    if (opts.binary) return read_binary(file, path.c_str(), seek, part);
    std::string bytes;
    if (!read_all(path.c_str(), seek, part, bytes)) cannot_open(file);
    if (opts.lines) return split_lines(bytes);
    return string_from_bytes(bytes);
}

cell_t* write(cell_t* file, cell_t* data, const write_opts_t& opts) {
    // A negative part is refused: it used to write nothing and report no error.
    int64_t part = opts.part ? refinement_int(opts.part, "part") : -1;
    int64_t seek = opts.seek ? refinement_int(opts.seek, "seek") : -1;
    std::vector<std::string> pieces;
    if (opts.lines && cell::is(data, type::block)) {
        cell_t blk = *data;
        cell_t* held = stack::push(&blk);
        int32_t n = block::length(held);
        for (int32_t i = 0; i < n; i++) {
            cell_t v = *block::ts_abs_at(held, series::index_of(held) + static_cast<uint32_t>(i));
            cell_t* item = stack::push(&v);
            pieces.emplace_back();
            value_to_bytes(item, -1, pieces.back());
            pieces.back() += '\n';
            stack::pop(1);
        }
        stack::pop(1);
    } else {
        pieces.emplace_back();
        value_to_bytes(data, part, pieces.back());
        if (opts.lines) pieces.back() += '\n';
    }
    std::string path = file::to_local_path(file, false);
    int mode = files::mode_write;
    if (opts.append) mode |= files::mode_append;
    if (seek >= 0) mode |= files::mode_seek;
    int fd = files::open_file(path.c_str(), mode);
    if (fd < 0) cannot_open(file);
    bool ok = true;
    if (seek > 0) ok = files::seek_file(fd, seek) == seek;
    if (ok && opts.append) ok = files::seek_end(fd) >= 0;
    for (const std::string& p : pieces) {
        if (!ok) break;
        ok = files::write_bytes(fd, p.data(), static_cast<int64_t>(p.size())) >= 0;
    }
    ok = files::close_file(fd) && ok;
    if (!ok) cannot_open(file);
    return unset::push();
}

cell_t* delete_(cell_t* file) {
    std::string path = file::to_local_path(file, false);
    bool ok = file::dir_path_q(path) ? files::remove_dir(path.c_str()) : files::remove_file(path.c_str());
    return logic::push(ok);
}

cell_t* query(cell_t* file) {
    std::string path = file::to_local_path(file, false);
    int64_t seconds;
    int32_t nanoseconds;
    if (!files::modified(path.c_str(), seconds, nanoseconds)) return none::push();
    if (!path.empty() && path.back() == '/' && !files::dir_q(path.c_str())) return none::push();
#if __has_include("datatypes/date.h")
    int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    double time = static_cast<double>(seconds - days * 86400) + nanoseconds / 1e9;
    return date::push(date::from_days(static_cast<int32_t>(days + 719468), 0, true), time);
#else
    fire(err::internal_not_done);  // the modification date waits for date!
#endif
}

cell_t* rename(cell_t* from, cell_t* to) {
    std::string a = file::to_local_path(from, false);
    std::string b = file::to_local_path(to, false);
    return logic::push(files::rename_file(a.c_str(), b.c_str()));
}

void init() {
    hooks::file_read = read;
    hooks::file_write = write;
    hooks::file_delete = delete_;
    hooks::file_query = query;
    hooks::file_rename = rename;
    add_routines();
}

void write_stdout(cell_t* data) {
    std::string bytes;
    value_to_bytes(data, -1, bytes);
    console_out::write_bytes(bytes.data(), bytes.size());
    console_out::flush();
}

}  // namespace simple_io
