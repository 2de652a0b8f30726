// The literals section: raw, RLE, or Huffman-coded in one or four streams behind a table
// description of weights (FSE-coded or four bits each).
#include <algorithm>
#include <cstring>

#include "services/huffman-lengths.h"
#include "services/zstd-encode-entropy.h"

namespace zstd_enc {

namespace {

// A raw (type 0) or RLE (type 1) section: the literals, or the one byte they all are.
size_t write_plain(uint8_t* dst, size_t capacity, const uint8_t* lits, uint32_t count, uint32_t type) {
    size_t header = count <= 31 ? 1 : count <= 4095 ? 2 : 3;
    size_t body = type == 0 ? count : 1;
    if (header + body > capacity) return 0;
    if (header == 1) {
        dst[0] = static_cast<uint8_t>(count << 3 | type);
    } else if (header == 2) {
        uint32_t h = count << 4 | 4 | type;
        dst[0] = static_cast<uint8_t>(h), dst[1] = static_cast<uint8_t>(h >> 8);
    } else {
        uint32_t h = count << 4 | 12 | type;
        dst[0] = static_cast<uint8_t>(h), dst[1] = static_cast<uint8_t>(h >> 8);
        dst[2] = static_cast<uint8_t>(h >> 16);
    }
    if (type == 0) std::memcpy(dst + header, lits, count);
    else dst[header] = lits[0];
    return header + body;
}

// The count of each byte value: four tables taken in turn, so that runs of one byte do not
// wait on their own increments, and eight bytes read at a time.
void count_bytes(uint32_t* hist, const uint8_t* p, uint32_t n) {
    uint32_t part[4][256] = {};
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        part[0][w & 0xFF]++, part[1][(w >> 8) & 0xFF]++, part[2][(w >> 16) & 0xFF]++;
        part[3][(w >> 24) & 0xFF]++, part[0][(w >> 32) & 0xFF]++, part[1][(w >> 40) & 0xFF]++;
        part[2][(w >> 48) & 0xFF]++, part[3][w >> 56]++;
    }
    for (; i < n; i++) part[0][p[i]]++;
    for (uint32_t s = 0; s < 256; s++) hist[s] = part[0][s] + part[1][s] + part[2][s] + part[3][s];
}

uint32_t huffman_log(uint32_t count, uint32_t max_symbol) {
    int32_t log = std::min<int32_t>(11, static_cast<int32_t>(highbit(count - 1)) - 1);
    int32_t min_bits = std::min<int32_t>(static_cast<int32_t>(highbit(count)) + 1,
                                         static_cast<int32_t>(highbit(max_symbol | 1)) + 2);
    return static_cast<uint32_t>(std::max(log, min_bits));
}

// The weights FSE-coded with two interleaved states; 0 when that does not pay.
size_t write_fse_weights(entropy_t& e, uint8_t* dst, size_t capacity, uint32_t n) {
    uint32_t counts[13] = {};
    uint32_t max_weight = 0;
    for (uint32_t i = 0; i < n; i++) counts[e.weights[i]]++, max_weight = std::max<uint32_t>(max_weight, e.weights[i]);
    uint32_t log = std::min(6u, fse_table_log(6, n, max_weight));
    int16_t norm[13];
    fse_normalize(norm, counts, max_weight, n, log);
    size_t desc = fse_write_description(dst, capacity, norm, max_weight, log);
    if (!desc) return 0;
    fse_build_ctable(e.weight_table, norm, max_weight, log);
    bit_writer_t w(dst + desc, capacity - desc);
    fse_state_t s1, s2;
    uint32_t i = n;
    // State 1 codes the even positions and state 2 the odd ones; the last two start them.
    if (n & 1) {
        s1.init(e.weight_table, e.weights[--i]);
        s2.init(e.weight_table, e.weights[--i]);
        s1.encode(w, e.weights[--i]);
    } else {
        s2.init(e.weight_table, e.weights[--i]);
        s1.init(e.weight_table, e.weights[--i]);
    }
    while (i) {
        s2.encode(w, e.weights[--i]);
        s1.encode(w, e.weights[--i]);
        w.flush();
    }
    s2.finish(w);
    s1.finish(w);
    size_t stream = w.close();
    return stream ? desc + stream : 0;
}

// The table description: a header byte, then the weights of all symbols but the last.
size_t write_description(entropy_t& e, uint8_t* dst, size_t capacity, uint32_t n) {
    if (capacity < 2) return 0;
    if (n > 2) {
        uint32_t counts[13] = {};
        for (uint32_t i = 0; i < n; i++) counts[e.weights[i]]++;
        uint32_t most = *std::max_element(counts, counts + 13);
        if (most > 1 && most < n) {
            size_t size = write_fse_weights(e, dst + 1, std::min<size_t>(capacity - 1, 127), n);
            if (size && 2 * size < n) {
                dst[0] = static_cast<uint8_t>(size);
                return size + 1;
            }
        }
    }
    if (n > 128) return 0;
    size_t size = 1 + (n + 1) / 2;
    if (size > capacity) return 0;
    dst[0] = static_cast<uint8_t>(127 + n);
    for (uint32_t i = 0; i < n; i += 2)
        dst[1 + i / 2] = static_cast<uint8_t>(e.weights[i] << 4 | (i + 1 < n ? e.weights[i + 1] : 0));
    return size;
}

// One stream, from the last literal to the first; 0 when it does not fit.
size_t write_stream(const entropy_t& e, uint8_t* dst, size_t capacity, const uint8_t* lits, uint32_t count) {
    bit_writer_t w(dst, capacity);
    uint32_t i = count;
    for (; i & 3; i--) w.add(e.codes[lits[i - 1]], e.lengths[lits[i - 1]]);
    w.flush();
    // Four codes of at most 11 bits between flushes; with room for every code at its longest
    // and 8 bytes more, the flushes need no checks.
    auto encode = [&]<bool roomy>() {
        while (i) {
            w.add(e.codes[lits[i - 1]], e.lengths[lits[i - 1]]);
            w.add(e.codes[lits[i - 2]], e.lengths[lits[i - 2]]);
            w.add(e.codes[lits[i - 3]], e.lengths[lits[i - 3]]);
            w.add(e.codes[lits[i - 4]], e.lengths[lits[i - 4]]);
            roomy ? w.flush_roomy() : w.flush();
            i -= 4;
        }
    };
    if (w.room() >= uint64_t{count} * 11 / 8 + 16)
        encode.operator()<true>();
    else
        encode.operator()<false>();
    return w.close();
}

}  // namespace

size_t write_literals(entropy_t& e, uint8_t* dst, size_t capacity, const uint8_t* lits, uint32_t count) {
    if (count < 64) return write_plain(dst, capacity, lits, count, 0);
    uint32_t* hist = e.hist;
    // Many literals: a sample first (8 bytes of every 128), so that incompressible ones are left
    // raw without counting them all, by the test below on the sample's counts.
    if (count >= 8192) {
        uint32_t part[256] = {}, sampled = 0;
        for (uint32_t i = 0; i + 8 <= count; i += 128, sampled += 8)
            for (uint32_t k = 0; k < 8; k++) part[lits[i + k]]++;
        if (*std::max_element(part, part + 256) <= (sampled >> 7) + 4) return write_plain(dst, capacity, lits, count, 0);
    }
    count_bytes(hist, lits, count);
    uint32_t max_symbol = 255;
    while (!hist[max_symbol]) max_symbol--;
    uint32_t largest = *std::max_element(hist, hist + max_symbol + 1);
    if (largest == count) return write_plain(dst, capacity, lits, count, 1);
    size_t header = count < 1024 ? 3 : count < 16384 ? 4 : 5;
    if (largest <= (count >> 7) + 4 || header + 140 >= capacity) return write_plain(dst, capacity, lits, count, 0);

    uint32_t log = huffman_log(count, max_symbol);
    huffman::build_lengths(hist, static_cast<int>(max_symbol + 1), static_cast<int>(log), e.lengths);
    uint32_t longest = 0;
    for (uint32_t s = 0; s <= max_symbol; s++) longest = std::max<uint32_t>(longest, e.lengths[s]);
    for (uint32_t s = 0; s <= max_symbol; s++) e.weights[s] = e.lengths[s] ? static_cast<uint8_t>(longest + 1 - e.lengths[s]) : 0;
    size_t desc = write_description(e, dst + header, capacity - header, max_symbol);
    uint64_t bits = 0;
    for (uint32_t s = 0; s <= max_symbol; s++) bits += uint64_t{hist[s]} * e.lengths[s];
    size_t estimate = desc + bits / 8 + 1 + (count > 255 ? 9 : 0);
    if (!desc || estimate >= count - count / 64 - 2 || header + estimate > capacity)
        return write_plain(dst, capacity, lits, count, 0);

    // Canonical codes, the longest lengths taking the lowest values, by symbol within a length.
    uint32_t per_length[13] = {}, next_code[13] = {};
    for (uint32_t s = 0; s <= max_symbol; s++) per_length[e.lengths[s]]++;
    for (uint32_t len = longest, code = 0; len >= 1; len--) {
        next_code[len] = code;
        code = (code + per_length[len]) >> 1;
    }
    for (uint32_t s = 0; s <= max_symbol; s++)
        if (e.lengths[s]) e.codes[s] = static_cast<uint16_t>(next_code[e.lengths[s]]++);

    uint8_t* body = dst + header + desc;
    size_t room = capacity - header - desc;
    size_t streams;
    if (count <= 255) {
        streams = write_stream(e, body, room, lits, count);
    } else {
        if (room < 6) return write_plain(dst, capacity, lits, count, 0);
        uint32_t part = (count + 3) / 4;
        size_t at = 6;
        for (uint32_t k = 0; k < 4; k++) {
            uint32_t n = k < 3 ? part : count - 3 * part;
            size_t size = write_stream(e, body + at, room - at, lits + k * part, n);
            if (!size || size > 65535) return write_plain(dst, capacity, lits, count, 0);
            if (k < 3) body[2 * k] = static_cast<uint8_t>(size), body[2 * k + 1] = static_cast<uint8_t>(size >> 8);
            at += size;
        }
        streams = at;
    }
    size_t compressed = desc + streams;
    if (!streams || header + compressed > capacity || compressed >= count - count / 64 - 2)
        return write_plain(dst, capacity, lits, count, 0);
    if (header == 3) {
        uint32_t h = static_cast<uint32_t>(compressed) << 14 | count << 4 | (count > 255 ? 4 : 0) | 2;
        for (int i = 0; i < 3; i++) dst[i] = static_cast<uint8_t>(h >> (8 * i));
    } else if (header == 4) {
        uint32_t h = static_cast<uint32_t>(compressed) << 18 | count << 4 | 0xA;
        for (int i = 0; i < 4; i++) dst[i] = static_cast<uint8_t>(h >> (8 * i));
    } else {
        uint32_t h = static_cast<uint32_t>(compressed << 22) | count << 4 | 0xE;
        for (int i = 0; i < 4; i++) dst[i] = static_cast<uint8_t>(h >> (8 * i));
        dst[4] = static_cast<uint8_t>(compressed >> 10);
    }
    return header + compressed;
}

}  // namespace zstd_enc
