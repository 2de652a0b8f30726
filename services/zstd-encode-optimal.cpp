// The optimal parser (strategies 6-8): forward dynamic programming over the positions ahead,
// pricing literals and matches in 1/256 bit from statistics of what was chosen so far.
#include "services/zstd-encode-optimal.h"

#include <cstring>

namespace zstd_enc {

namespace {

// The price of a position not reached yet. Staying at half the positive range leaves room to add
// to it in int32_t.
constexpr int32_t infinite = 1 << 30;

const uint32_t first_off_freq[11] = {6, 2, 1, 1, 2, 3, 4, 4, 4, 3, 2};

// With fractional, log2(x + 1) in 1/256 bit, linear between powers of two, plus 256 that cancels
// because prices subtract one weight from another. For x = 5, h = 2 and 512 + (1536 >> 2) = 896,
// which is 640 or 2.5 bits without the constant.
uint32_t weight(uint32_t x, bool fractional) {
    uint32_t h = highbit(x + 1);
    return fractional ? 256 * h + (((x + 1) * 256) >> h) : 256 * h;
}

uint32_t sum_of(const uint32_t* f, uint32_t n) {
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; i++) s += f[i];
    return s;
}

// A sum of 40,000 with shift_base 12 gives 40,000 >> 12 = 9, so a shift of 3. The + 1 leaves no
// entry at zero but adds up to n, so the sum is taken again.
void scale(uint32_t* f, uint32_t n, uint32_t& sum, uint32_t limit_log, uint32_t shift_base) {
    if (sum < (1u << limit_log)) return;
    uint32_t shift = highbit(sum >> shift_base);
    for (uint32_t i = 0; i < n; i++) f[i] = (f[i] >> shift) + 1;
    sum = sum_of(f, n);
}

struct parser_t {
    ctx_t& c;
    opt_state_t& o;
    const uint8_t* src;
    uint32_t end;
    bool fractional, plain_weights;
    uint32_t target, min_match;

    void start_stats(uint32_t start) {
        if (!c.have_stats) {
            std::memset(o.lit_freq, 0, sizeof o.lit_freq);
            for (uint32_t i = start; i < end; i++) o.lit_freq[src[i]]++;
            // A byte seen 1,000 times gets 4. One that is absent stays 0, since no literal of this
            // block needs its price.
            for (uint32_t& f : o.lit_freq) f = f ? (f >> 8) + 1 : 0;
            for (uint32_t& f : o.ll_freq) f = 1;
            o.ll_freq[0] = 4, o.ll_freq[1] = 2;
            for (uint32_t& f : o.ml_freq) f = 1;
            for (uint32_t i = 0; i < 32; i++) o.off_freq[i] = i < 11 ? first_off_freq[i] : 1;
            o.lit_sum = sum_of(o.lit_freq, 256);
            o.ll_sum = sum_of(o.ll_freq, 36);
            o.ml_sum = sum_of(o.ml_freq, 53);
            o.off_sum = sum_of(o.off_freq, 32);
        } else {
            scale(o.lit_freq, 256, o.lit_sum, 13, 12);
            scale(o.ll_freq, 36, o.ll_sum, 12, 11);
            scale(o.ml_freq, 53, o.ml_sum, 12, 11);
            scale(o.off_freq, 32, o.off_sum, 12, 11);
        }
        set_prices();
    }

    // A symbol costs weight(sum) - weight(frequency), plus 256 per extra bit. Each sum must keep
    // step with its table: a frequency above its sum would wrap the unsigned subtraction.
    void set_prices() {
        uint32_t base = weight(o.lit_sum, fractional);
        for (int i = 0; i < 256; i++) o.lit_price[i] = base - weight(o.lit_freq[i], fractional);
        base = weight(o.ll_sum, fractional);
        for (int i = 0; i < 36; i++) o.ll_price[i] = ll_bits[i] * 256 + base - weight(o.ll_freq[i], fractional);
        base = weight(o.ml_sum, fractional);
        for (int i = 0; i < 53; i++) o.ml_price[i] = ml_bits[i] * 256 + base - weight(o.ml_freq[i], fractional);
        base = weight(o.off_sum, fractional);
        for (uint32_t i = 0; i < 32; i++) {
            o.off_price[i] = i * 256 + base - weight(o.off_freq[i], fractional) + 51;
            // Only btopt pays this: far offsets cost 2 bits more per code from 20 on, so code 22
            // adds 3 * 512, or 6 bits.
            if (plain_weights && i >= 20) o.off_price[i] += (i - 19) * 512;
        }
    }

    int32_t ll_price(uint32_t ll) const {
        // The last length code ends at 131,071, so longer runs are priced as that plus one bit.
        if (ll >= 131072) return static_cast<int32_t>(o.ll_price[ll_code(131071)] + 256);
        return static_cast<int32_t>(o.ll_price[ll_code(ll)]);
    }
    int32_t match_price(uint32_t off, uint32_t len) const {
        return static_cast<int32_t>(o.off_price[highbit(off)] + o.ml_price[ml_code(len)]);
    }

    // Records one sequence and counts it into the statistics.
    void emit(uint32_t& anchor, uint32_t start, uint32_t len, uint32_t off) {
        uint32_t ll = start - anchor;
        record(c, src + anchor, ll, len, off, src + c.n);
        for (uint32_t i = 0; i < ll; i++) o.lit_freq[src[anchor + i]] += 2;
        o.lit_sum += 2 * ll;
        o.ll_freq[ll_code(ll)]++, o.ll_sum++;
        o.ml_freq[ml_code(len)]++, o.ml_sum++;
        o.off_freq[highbit(off)]++, o.off_sum++;
        // The run length matters here: with no literals before the match, repeat values 1 to 3
        // name different distances.
        apply_offset(c.reps, off, ll);
        anchor = start + len;
    }

    // The candidates at q, in increasing length: repeat offsets, the 3-byte hash, the tree.
    uint32_t matches_at(uint32_t q, const uint32_t* reps, bool ll0) {
        match_t* out = o.matches;
        uint32_t n = 0, best = min_match - 1;
        const uint8_t* ip = src + q;
        for (uint32_t i = 0; i < 3; i++) {
            // Without literals the repeat values shift: reps {8, 4, 1} offer 4, 1 and 7. The last
            // is 0 when reps[0] is 1, which the next line rejects.
            uint32_t d = !ll0 ? reps[i] : i == 0 ? reps[1] : i == 1 ? reps[2] : reps[0] - 1;
            if (d == 0 || d > q || d > c.window) continue;
            const uint8_t* m = ip - d;
            if (min_match == 3 ? (m[0] != ip[0] || m[1] != ip[1] || m[2] != ip[2]) : unaligned::load32(m) != unaligned::load32(ip))
                continue;
            uint32_t len = count_equal(m, ip, src + end);
            if (len > best) {
                out[n++] = {i + 1, len};
                best = len;
                if (len > target) return n;
            }
        }
        if (c.hash3) {
            const uint32_t log = c.p.hash3_log;
            // On a little-endian load the shift by 8 drops the fourth byte, so the hash depends on
            // three bytes only.
            auto h3 = [&](uint32_t x) { return ((unaligned::load32(src + x) << 8) * 0x9E3779B1u) >> (32 - log); };
            // Catches up on positions that matches jumped over, stopping before q so that q does
            // not find itself. Entries hold x + 1, leaving 0 for an empty slot.
            for (uint32_t x = o.next_fill3; x < q; x++) c.hash3[h3(x)] = x + 1;
            if (o.next_fill3 < q) o.next_fill3 = q;
            if (uint32_t cand = c.hash3[h3(q)]) {
                uint32_t d = q - (cand - 1);
                const uint8_t* m = ip - d;
                if (d <= c.window && d < (1u << 18) && m[0] == ip[0] && m[1] == ip[1] && m[2] == ip[2]) {
                    uint32_t len = count_equal(m, ip, src + end);
                    if (len > best) {
                        // Values 1 to 3 mean repeat offsets, so a plain distance is stored 3
                        // higher.
                        out[n++] = {d + 3, len};
                        best = len;
                        if (len > target) return n;
                    }
                }
            }
        }
        return n + tree_matches(c, q, end, best, out + n);
    }

    // Arrivals from position cur by every candidate, each length priced with the first (closest)
    // candidate that reaches it.
    void price_matches(arrival_t* a, uint32_t cur, uint32_t count, uint32_t& last) {
        // An arrival's price already includes the length price of its literal run, so a match adds
        // the price of the empty run that follows it.
        int32_t base = a[cur].price + ll_price(0);
        // With a minimum of 4 and candidates of length 6 and 12, the first prices lengths 4 to 6
        // and the second 7 to 12.
        uint32_t from = min_match;
        for (uint32_t i = 0; i < count; i++) {
            const match_t m = o.matches[i];
            for (uint32_t len = from; len <= m.len; len++) {
                uint32_t pos = cur + len;
                while (last < pos) a[++last].price = infinite;
                int32_t price = base + match_price(m.off, len);
                // The repeat offsets stay zero until the forward pass gets to pos, when the
                // arrival there is final.
                if (price < a[pos].price) a[pos] = {price, m.off, len, 0, {0, 0, 0}};
            }
            from = m.len + 1;
        }
    }
};

}  // namespace

void find_optimal(ctx_t& c, uint32_t start, uint32_t end) {
    opt_state_t& o = *c.opt;
    parser_t ps{c, o, c.src, end, c.p.strategy >= btultra, c.p.strategy == btopt,
                c.p.target_length ? c.p.target_length : opt_span, c.p.match_min};
    ps.start_stats(start);
    c.have_stats = true;
    const uint8_t* src = c.src;
    // With fewer than 9 bytes no position lies before end - 8, so all of it goes out as literals.
    if (end - start < 9) {
        record_tail(c, src + start, end - start);
        return;
    }
    const uint32_t ilimit = end - 8;
    arrival_t* a = o.arrivals;
    uint32_t p = start, anchor = start;

    while (p < ilimit) {
        uint32_t ll = p - anchor;
        uint32_t count = ps.matches_at(p, c.reps, ll == 0);
        if (!count) {
            p++;
            continue;
        }
        match_t longest = o.matches[count - 1];
        // Such a match is taken at once. The opt_span test also keeps price_matches inside the
        // arrivals table.
        if (longest.len > ps.target || longest.len >= opt_span || p + longest.len >= end) {
            ps.emit(anchor, p, longest.len, longest.off);
            ps.set_prices();
            p = anchor;
            continue;
        }
        // The literals pending since anchor are carried in, so that longer runs are priced from
        // their true length.
        a[0] = {ps.ll_price(ll), 0, 0, ll, {c.reps[0], c.reps[1], c.reps[2]}};
        uint32_t last = 0;
        ps.price_matches(a, 0, count, last);

        uint32_t final_cur = 0;
        match_t final_match{0, 0};
        for (uint32_t cur = 1; cur <= last; cur++) {
            const arrival_t& prev = a[cur - 1];
            uint32_t run = prev.mlen ? 1 : prev.litlen + 1;
            // One more literal swaps the price of the shorter run for that of the longer one.
            int32_t price = prev.price + static_cast<int32_t>(o.lit_price[src[p + cur - 1]]) +
                            ps.ll_price(run) - ps.ll_price(run - 1);
            arrival_t& here = a[cur];
            if (price <= here.price) {
                here = {price, 0, 0, run, {prev.reps[0], prev.reps[1], prev.reps[2]}};
            } else {
                // The match began at an earlier position, whose repeat offsets are already
                // settled.
                const arrival_t& from = a[cur - here.mlen];
                std::memcpy(here.reps, from.reps, sizeof here.reps);
                apply_offset(here.reps, here.off, from.mlen ? 0 : from.litlen);
            }
            if (cur == last) break;
            uint32_t q = p + cur;
            // Goes on rather than stops, because the positions up to last still need their final
            // arrivals for the walk back.
            if (q >= ilimit) continue;
            // btopt skips the search when the next position is already reached for at most half a
            // bit more.
            if (c.p.strategy == btopt && a[cur + 1].price <= here.price + 128) continue;
            count = ps.matches_at(q, here.reps, here.mlen != 0);
            if (!count) continue;
            longest = o.matches[count - 1];
            if (longest.len > ps.target || cur + longest.len >= opt_span || q + longest.len >= end) {
                // This match is kept outside the arrivals, and the path then ends at cur instead
                // of last.
                final_cur = cur, final_match = longest;
                break;
            }
            ps.price_matches(a, cur, count, last);
        }

        // Follow the cheapest path back, then record it forwards.
        uint32_t stop = final_match.len ? final_cur : last;
        uint32_t* path = o.path;
        uint32_t steps = 0;
        // Only match ends are kept. Literals need no entry, as emit takes them from the gap after
        // anchor.
        for (uint32_t pos = stop; pos > 0;) {
            if (a[pos].mlen) {
                path[steps++] = pos;
                pos -= a[pos].mlen;
            } else {
                pos--;
            }
        }
        // The ends were stored last to first. Popping them restores source order, which emit needs
        // to advance anchor and the repeat offsets.
        while (steps) {
            uint32_t pos = path[--steps];
            ps.emit(anchor, p + pos - a[pos].mlen, a[pos].mlen, a[pos].off);
        }
        if (final_match.len) {
            ps.emit(anchor, p + final_cur, final_match.len, final_match.off);
            p = anchor;
        } else {
            // Literals after the last match stay pending: anchor remains behind p, and the next
            // round starts with them as its run.
            p += last;
        }
        // Prices change only between rounds, so all paths within one are compared on the same
        // scale.
        ps.set_prices();
    }
    record_tail(c, src + anchor, end - anchor);
}

}  // namespace zstd_enc
