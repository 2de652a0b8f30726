// CRC-32 and Adler-32 (the checksums of the gzip and zlib framing) and the Internet checksum,
// served by `checksum` through services/digests.h.
#pragma once
#include <cstddef>
#include <cstdint>

namespace crypto {

// The reflected CRC-32 of ISO-HDLC (polynomial 0xEDB88320), as gzip and PNG use it. `crc` is the
// value of the bytes before these, so a long run can be summed in pieces (0 to start).
uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0);

// Adler-32 of RFC 1950; `adler` is the value of the bytes before these (1 to start).
uint32_t adler32(const uint8_t* data, size_t n, uint32_t adler = 1);

// The Internet checksum of RFC 1071: the complement of the ones'-complement sum of big-endian
// 16-bit words (an odd last byte is the high byte of a final word); 0 to 65535.
uint32_t tcp_checksum(const uint8_t* data, size_t n);

}  // namespace crypto
