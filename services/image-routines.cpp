// The image codecs' routines, stored in the codec objects of system/codecs: one decoder for every
// format (chosen by the signature) and one encoder a format.
#include <string>

#include "datatypes/binary.h"
#include "datatypes/image.h"
#include "datatypes/url.h"
#include "evaluator/interpreter.h"
#include "evaluator/routines.h"
#include "runtime/raise.h"
#include "runtime/platform/file-system.h"
#include "services/image-codec.h"

namespace image_codec {

namespace {

bool read_file(const std::string& path, std::string& out) {
    if (path.empty() || files::dir_q(path.c_str())) return false;
    int fd = files::open_file(path.c_str(), files::mode_read);
    if (fd < 0) return false;
    char buffer[65536];
    int64_t n;
    while ((n = files::read_data(fd, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    files::close_file(fd);
    if (n == files::read_halted) interpreter::check_halt();  // Ctrl-C while a pipe gave nothing
    return n == 0;
}

// Leaves the decoded image in the result cell; raises what the status says.
void finish(cell_t* result, status s, decoded_t& d, const cell_t* file) {
    if (s == no_memory) fire(err::internal_no_memory);
    if (s != ok) {
        if (file) fire(err::access_cannot_open, file);
        fire(err::access_bad_media);
    }
    *result = *image::push_new(d.width, d.height, d.pixels);
}

// [data [any-type!]]: a binary is decoded when its signature is known (else none), a file is
// read and decoded (cannot-open when either fails).
void decode_entry(cell_t* args) {
    decoded_t d;
    if (cell::is(args, type::binary)) {
        const uint8_t* bytes = binary::rs_head(args);
        size_t n = static_cast<size_t>(binary::rs_length_q(args));
        if (sniff(bytes, n) == unknown) {
            args[0] = cell::none();
            return;
        }
        status s = decode(bytes, n, &d);  // allocates no collected memory: the bytes stay put
        finish(args, s, d, nullptr);
        return;
    }
    if (!cell::is(args, type::file) && !cell::is(args, type::string)) fire(err::script_invalid_arg, args);
    cell_t file = args[0];
    std::string bytes;
    if (!read_file(file::to_local_path(&file, false), bytes)) fire(err::access_cannot_open, &file);
    status s = decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &d);
    finish(args, s, d, &file);
}

// [img [image!] where [any-type!]]: a new binary of the encoded file.
template <int fmt>
void encode_entry(cell_t* args) {
    const uint8_t* pixels = image::pixels_of(args);
    uint32_t w = image::width_of(args), h = image::height_of(args);
    if (!pixels || w == 0 || h == 0) fire(err::access_bad_media);
    std::string out;
    status s = encode(fmt, pixels, w, h, out);
    if (s == no_memory || out.size() > 0x7FFFFFF0u) fire(err::internal_no_memory);
    if (s != ok) fire(err::access_bad_media);
    args[0] = *binary::load(out.data(), static_cast<uint32_t>(out.size()));
}

constexpr const char* encode_spec = "img [image!] where [any-type!]";

}  // namespace

void init() {
    routines::add({"image-decode", "data [any-type!]", decode_entry});
    routines::add({"image-encode-png", encode_spec, encode_entry<png>});
    routines::add({"image-encode-jpeg", encode_spec, encode_entry<jpeg>});
    routines::add({"image-encode-bmp", encode_spec, encode_entry<bmp>});
    routines::add({"image-encode-gif", encode_spec, encode_entry<gif>});
    routines::add({"image-encode-tiff", encode_spec, encode_entry<tiff>});
}

}  // namespace image_codec
