// The clipboard's store, its desktop mirror and its routines.
#include "services/clipboard.h"

#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/image.h"
#include "datatypes/none.h"
#include "datatypes/series.h"
#include "datatypes/string.h"
#include "datatypes/url.h"
#include "evaluator/routines.h"
#include "runtime/raise.h"
#include "runtime/platform/child.h"
#include "runtime/platform/platform.h"
#include "runtime/stack.h"
#include "services/image-codec.h"

namespace clipboard {

namespace {

// What the clipboard holds: nothing, text, file paths, or an image.
struct content_t {
    // The kind decides which field counts. Reading overwrites a copy of the store without clearing
    // the field it does not use, so the other one may hold older content.
    enum kind_t { empty, text, files, image } kind = empty;
    std::string data;                // text: UTF-8; image: an encoded file (PNG when we wrote it)
    std::vector<std::string> paths;  // files: local paths as given
};

// Replaced only after a successful write. It answers a read by itself only when no desktop is
// found; otherwise the helper's answer takes its place.
content_t store;

enum class desktop_t { none, wayland, x11 };

// Looked up afresh on each read and write. An empty variable counts as unset, and Wayland wins
// when both are set, as in a session that also serves X11 programs.
desktop_t desktop() {
    std::string v;
    if (platform::get_env("WAYLAND_DISPLAY", v) && !v.empty()) return desktop_t::wayland;
    if (platform::get_env("DISPLAY", v) && !v.empty()) return desktop_t::x11;
    return desktop_t::none;
}

const char* const text_type = "text/plain;charset=utf-8";
const char* const list_type = "text/uri-list";
// Images are offered as PNG and taken as PNG, then JPEG, then GIF.
const char* const image_types[] = {"image/png", "image/jpeg", "image/gif"};

// Runs a helper. A helper that stays to serve the selection keeps its output open: it gets the
// null device, so its exit is all there is to wait for.
bool run_helper(const std::vector<std::string>& argv, const std::string* input, std::string* output) {
    child::spec_t spec;
    spec.argv = argv;
    spec.wait = true;
    spec.in.kind = input ? child::stream_t::pipe : child::stream_t::null;
    if (input) spec.input = *input;
    spec.out.kind = output ? child::stream_t::pipe : child::stream_t::null;
    spec.err.kind = child::stream_t::null;
    child::result_t r = child::run(spec);
    // The output is replaced even when the helper fails, so callers must test the result before
    // using it.
    if (output) *output = r.out.text();
    return r.status == 0;
}

// Works byte by byte, so a character of several UTF-8 bytes becomes several escapes: C3 A9 gives
// %C3%A9. The slash stays plain to keep the path's structure.
std::string hex_escape(const std::string& path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned because a negative char would make c >> 4 a negative index
    // into digits.
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string uri_list(const std::vector<std::string>& paths) {
    std::string out;
    for (const std::string& p : paths) {
        // A file URI needs an absolute path, so one that does not start with a slash gets the
        // current directory in front.
        std::string full = p.empty() || p[0] != '/' ? platform::get_current_dir() + p : p;
        out += "file://" + hex_escape(full) + "\r\n";
    }
    return out;
}

// The local paths of the file: URIs of a uri-list; other lines and comments are skipped.
std::vector<std::string> paths_of(const std::string& list) {
    std::vector<std::string> paths;
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        if (end == std::string::npos) end = list.size();
        std::string line = list.substr(at, end - at);
        at = end + 1;
        // Splitting at LF leaves the CR of a CR LF ending, which would otherwise become part of
        // the file name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, 7, "file://") != 0) continue;
        size_t slash = line.find('/', 7);  // after an optional host name
        if (slash == std::string::npos) continue;
        std::string path;
        for (size_t i = slash; i < line.size(); i++) {
            int hi, lo;
            // An escape counts only when two characters follow and both are hex digits: "%20"
            // gives 2 * 16 + 0 = 32, a space. A malformed one is kept literally, percent sign
            // included.
            if (line[i] == '%' && i + 2 < line.size() && (hi = hex_digit(line[i + 1])) >= 0 &&
                (lo = hex_digit(line[i + 2])) >= 0) {
                path += static_cast<char>(hi * 16 + lo);
                // Skips the two digits; the loop's own step passes the percent sign.
                i += 2;
            } else {
                path += line[i];
            }
        }
        paths.push_back(path);
    }
    return paths;
}

// Offers the content under a single type. Only wl-copy has a clearing form here: for X11, empty
// content goes out as zero bytes under the plain text type.
bool mirror_write(desktop_t d, const content_t& c) {
    std::string input = c.kind == content_t::files ? uri_list(c.paths) : c.data;
    const char* type = c.kind == content_t::files ? list_type : c.kind == content_t::image ? image_types[0] : text_type;
    if (d == desktop_t::wayland) {
        if (c.kind == content_t::empty) return run_helper({"wl-copy", "--clear"}, nullptr, nullptr);
        return run_helper({"wl-copy", "--type", type}, &input, nullptr);
    }
    // X11 programs ask for UTF-8 text by this target name, and mirror_read asks for the same one.
    if (c.kind == content_t::text) type = "UTF8_STRING";
    return run_helper({"xclip", "-selection", "clipboard", "-i", "-t", type}, &input, nullptr);
}

// The desktop's clipboard: text first, then a file list; false when the helper cannot run.
bool mirror_read(desktop_t d, content_t& c) {
    // Each question is a separate helper run, and a type that is not on offer shows as a failing
    // exit status, which moves the search on to the next type.
    auto ask = [&](const char* type, std::string& out) {
        if (d == desktop_t::wayland) return run_helper({"wl-paste", "--no-newline", "--type", type}, nullptr, &out);
        return run_helper({"xclip", "-selection", "clipboard", "-o", "-t", type}, nullptr, &out);
    };
    const char* program = d == desktop_t::wayland ? "wl-paste" : "xclip";
    std::string out;
    if (ask(d == desktop_t::wayland ? text_type : "UTF8_STRING", out)) {
        // A helper that succeeds without output means an empty clipboard, and the other types are
        // not tried.
        c.kind = out.empty() ? content_t::empty : content_t::text;
        c.data = std::move(out);
        return true;
    }
    if (ask(list_type, out)) {
        // A list without a usable file: line also ends the search as empty.
        c.paths = paths_of(out);
        c.kind = c.paths.empty() ? content_t::empty : content_t::files;
        return true;
    }
    for (const char* type : image_types)
        if (ask(type, out) && !out.empty()) {
            c.kind = content_t::image;
            c.data = std::move(out);
            return true;
        }
    // Both refused: an empty clipboard, unless the helper is missing altogether.
    child::spec_t probe;
    // This calls child::run directly because run_helper reduces the status to a yes or no, while
    // here its value matters.
    probe.argv = {program, "--version"};
    probe.wait = true;
    probe.in.kind = probe.out.kind = probe.err.kind = child::stream_t::null;
    // 127 is the shell's customary status for a command that was not found. Any other status, even
    // a failing one, shows that the helper exists.
    if (child::run(probe).status == 127) return false;
    c.kind = content_t::empty;
    return true;
}

// The routine takes no argument: args[0] is purely the result slot. False means the desktop could
// not be asked, and the store is not used as a fallback then.
void read_clipboard(cell_t* args) {
    content_t c = store;
    desktop_t d = desktop();
    if (d != desktop_t::none && !mirror_read(d, c)) {
        logic::make_at(args, false);
        return;
    }
    switch (c.kind) {
        // Returns at once because nothing was pushed; the cases that break out each leave one cell
        // for the pop at the end.
        case content_t::empty: none::make_at(args); return;
        case content_t::text: args[0] = *string::push_utf8(c.data); break;
        case content_t::image: {
            image_codec::decoded_t d;
            image_codec::status s =
                image_codec::decode(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), &d);
            if (s == image_codec::no_memory) fire(err::internal_no_memory);
            // The bytes may come from another program, so data that cannot be decoded raises an
            // error rather than returning false.
            if (s != image_codec::ok) fire(err::access_bad_media);
            args[0] = *image::push_new(d.width, d.height, d.pixels);
            break;
        }
        case content_t::files: {
            cell_t* block = block::push_only(static_cast<int32_t>(c.paths.size()));
            for (const std::string& p : c.paths) {
                // The pushed name is copied out and popped before the append, so the stack does
                // not grow with the number of paths and the block is again the one cell left.
                cell_t v = *file::push_local_name(p, true);
                stack::pop(1);
                block::append_cell(block, &v);
            }
            args[0] = *block;
            break;
        }
    }
    // Drops the string, image or block cell pushed above, now that args[0] holds its copy.
    stack::pop(1);
}

// Builds the new content completely before touching the desktop or the store, so an argument error
// raised on the way leaves both as they were.
void write_clipboard(cell_t* args) {
    cell_t* data = args;
    content_t c;
    switch (cell::type_of(data)) {
        case type::none: break;
        case type::string:
            c.kind = content_t::text;
            c.data = string::to_utf8(data);
            break;
        case type::block: {
            c.kind = content_t::files;
            int32_t n = block::length(data);
            for (int32_t i = 0; i < n; i++) {
                // Counts from the block value's own position, not from the head of its series: at
                // index 2, the first item taken is the one at 2.
                cell_t v = *block::ts_abs_at(data, series::index_of(data) + static_cast<uint32_t>(i));
                if (cell::type_of(&v) != type::file && cell::type_of(&v) != type::string)
                    fire(err::script_invalid_arg, &v);
                c.paths.push_back(file::to_local_path(&v, false));
            }
            break;
        }
        case type::image: {
            // An image without pixels only clears the clipboard.
            const uint8_t* pixels = image::pixels_of(data);
            // The kind is still empty at this point, so leaving here is the same as writing none.
            if (!pixels) break;
            c.kind = content_t::image;
            image_codec::status s = image_codec::encode_png(pixels, image::width_of(data), image::height_of(data), c.data);
            if (s == image_codec::no_memory) fire(err::internal_no_memory);
            if (s != image_codec::ok) fire(err::access_bad_media);
            break;
        }
        default: fire(err::script_invalid_arg, data);
    }
    desktop_t d = desktop();
    // Without a desktop the store alone is enough and the write succeeds.
    bool ok = d == desktop_t::none || mirror_write(d, c);
    // A failed mirror keeps the previous content. The move comes last because mirror_write still
    // reads c.
    if (ok) store = std::move(c);
    logic::make_at(args, ok);
}

}  // namespace

void init() {
    routines::add({"read-clipboard",
                   R"("Return the contents of the system clipboard" return: [any-type!] {false on failure, none if empty, otherwise: string!, block! of files!, or an image!})",
                   read_clipboard});
    routines::add({"write-clipboard",
                   R"("Write content to the system clipboard" data [any-type!] "string!, block! of files!, an image! or none!" return: [logic!] "indicates success")",
                   write_clipboard, type::logic});
}

}  // namespace clipboard
