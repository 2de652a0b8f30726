// Digests for `checksum`: MD5, SHA-1 and SHA-2 from libcrypto's EVP interface (every call's
// result checked), and HMAC over them as RFC 2104 builds it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace crypto {

constexpr int max_digest = 64;

// Method codes as runtime/hooks.h numbers them (2 md5 .. 6 sha512); 0 for any other.
int digest_size(int32_t method);

// The digest of the bytes into out (max_digest bytes of room); false when the library refused.
bool digest(int32_t method, const uint8_t* data, size_t n, uint8_t* out);
// The HMAC of the bytes under the key (any length, 0 too) into out; false when refused.
bool hmac(int32_t method, const uint8_t* data, size_t n, const uint8_t* key, size_t key_n, uint8_t* out);

void init();  // installs the checksum and digest hooks

}  // namespace crypto
