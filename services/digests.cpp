// Digests through libcrypto 3's EVP interface and HMAC (RFC 2104) on top of them.
#include "services/digests.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "runtime/hooks.h"
#include "runtime/platform/shared-library.h"
#include "services/checksums.h"

namespace crypto {

namespace {

// libcrypto is opened on the first digest: linking it made every start-up relocate its four
// thousand symbols, for the few runs that take a digest.
struct api_t {
    const EVP_MD* (*md5)();
    const EVP_MD* (*sha1)();
    const EVP_MD* (*sha256)();
    const EVP_MD* (*sha384)();
    const EVP_MD* (*sha512)();
    EVP_MD_CTX* (*ctx_new)();
    void (*ctx_free)(EVP_MD_CTX*);
    int (*init)(EVP_MD_CTX*, const EVP_MD*, ENGINE*);
    int (*update)(EVP_MD_CTX*, const void*, size_t);
    int (*finish)(EVP_MD_CTX*, unsigned char*, unsigned int*);
};

api_t api;
const api_t* loaded = nullptr;

void open_library() {
    bool ok = shared_library::open_with("libcrypto.so.3", [](void* lib) {
        return shared_library::entry(lib, "EVP_md5", api.md5) && shared_library::entry(lib, "EVP_sha1", api.sha1) &&
               shared_library::entry(lib, "EVP_sha256", api.sha256) && shared_library::entry(lib, "EVP_sha384", api.sha384) &&
               shared_library::entry(lib, "EVP_sha512", api.sha512) && shared_library::entry(lib, "EVP_MD_CTX_new", api.ctx_new) &&
               shared_library::entry(lib, "EVP_MD_CTX_free", api.ctx_free) &&
               shared_library::entry(lib, "EVP_DigestInit_ex", api.init) &&
               shared_library::entry(lib, "EVP_DigestUpdate", api.update) &&
               shared_library::entry(lib, "EVP_DigestFinal_ex", api.finish);
    });
    if (!ok) return;
    loaded = &api;
}

// The library's entries, or nullptr when it cannot be opened (the digest then fails).
const api_t* library() {
    static std::once_flag once;
    std::call_once(once, open_library);
    return loaded;
}

const EVP_MD* algorithm(const api_t* a, int32_t method) {
    switch (method) {
    case hooks::md5: return a->md5();
    case hooks::sha1: return a->sha1();
    case hooks::sha256: return a->sha256();
    case hooks::sha384: return a->sha384();
    case hooks::sha512: return a->sha512();
    default: return nullptr;
    }
}

// The HMAC block size: 128 bytes for SHA-384 and SHA-512, 64 for the others.
size_t block_size(int32_t method) { return method == hooks::sha384 || method == hooks::sha512 ? 128 : 64; }

struct ctx_free {
    void operator()(EVP_MD_CTX* c) const { loaded->ctx_free(c); }
};

struct piece_t {
    const uint8_t* data;
    size_t n;
};

// The digest of the pieces one after the other. A piece over 1 GB is fed in slices, as some
// providers take an int length.
bool digest_of_pieces(int32_t method, std::initializer_list<piece_t> pieces, uint8_t* out) {
    const api_t* a = library();
    if (!a) return false;
    const EVP_MD* md = algorithm(a, method);
    if (!md) return false;
    std::unique_ptr<EVP_MD_CTX, ctx_free> ctx(a->ctx_new());
    if (!ctx || a->init(ctx.get(), md, nullptr) != 1) return false;
    for (const piece_t& p : pieces) {
        for (size_t at = 0; at < p.n;) {
            size_t step = p.n - at < (size_t{1} << 30) ? p.n - at : size_t{1} << 30;
            if (a->update(ctx.get(), p.data + at, step) != 1) return false;
            at += step;
        }
    }
    unsigned int size = 0;
    if (a->finish(ctx.get(), out, &size) != 1) return false;
    return static_cast<int>(size) == digest_size(method);
}

uint32_t checksum_hook(int32_t method, const uint8_t* data, size_t n) {
    switch (method) {
    case hooks::tcp: return tcp_checksum(data, n);
    case hooks::crc32: return crc32(data, n);
    default: return adler32(data, n);
    }
}

int32_t digest_hook(int32_t method, const uint8_t* data, size_t n, const uint8_t* key, size_t key_n, uint8_t* out) {
    bool ok = key ? hmac(method, data, n, key, key_n, out) : digest(method, data, n, out);
    return ok ? digest_size(method) : -1;
}

}  // namespace

int digest_size(int32_t method) {
    switch (method) {
    case hooks::md5: return 16;
    case hooks::sha1: return 20;
    case hooks::sha256: return 32;
    case hooks::sha384: return 48;
    case hooks::sha512: return 64;
    default: return 0;
    }
}

bool digest(int32_t method, const uint8_t* data, size_t n, uint8_t* out) {
    return digest_of_pieces(method, {{data, n}}, out);
}

bool hmac(int32_t method, const uint8_t* data, size_t n, const uint8_t* key, size_t key_n, uint8_t* out) {
    size_t b = block_size(method), l = static_cast<size_t>(digest_size(method));
    if (l == 0) return false;
    uint8_t short_key[max_digest];
    if (key_n > b) {
        // A key longer than the block is replaced by its digest.
        if (!digest(method, key, key_n, short_key)) return false;
        key = short_key;
        key_n = l;
    }
    uint8_t inner_pad[128] = {}, outer_pad[128] = {}, inner[max_digest];
    if (key_n) std::memcpy(inner_pad, key, key_n);
    std::memcpy(outer_pad, inner_pad, b);
    for (size_t i = 0; i < b; i++) {
        inner_pad[i] ^= 0x36;
        outer_pad[i] ^= 0x5C;
    }
    return digest_of_pieces(method, {{inner_pad, b}, {data, n}}, inner) &&
           digest_of_pieces(method, {{outer_pad, b}, {inner, l}}, out);
}

void init() {
    hooks::checksum_of = checksum_hook;
    hooks::digest_of = digest_hook;
}

}  // namespace crypto
