#include "runtime/hashtab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "datatypes/integer.h"
#include "datatypes/series.h"
#include "program/start.h"
#include "runtime/casefold.h"
#include "runtime/hashtab-internal.h"
#include "runtime/heap.h"
#include "runtime/unicode.h"
#include "text-fixture.h"

namespace {

// A value hashes by its type's hash slot: the types' rows come from the start-up registration.
struct Hashtab : texttest::Fixture {
    void SetUp() override {
        start::boot_for_tests();
        texttest::Fixture::SetUp();
    }
};

cell_t integer(int32_t v) { return cell_t{type::integer, 0, static_cast<uint32_t>(v), 0}; }

cell_t block_of(std::initializer_list<cell_t> cells) {
    cell_t b{type::block, 0, alloc::alloc_cells(16), 0};
    for (const cell_t& c : cells) *alloc::block_tail_cell(&b) = c;
    return b;
}

cell_t* cells_of(const cell_t& block) { return alloc::buffer_of(series::node_of(&block))->cells(); }

TEST(HashtabHash, Murmur3) {
    // The standard verification: keys {}, {0}, {0, 1}, ... {0..254} with seeds 256 - length,
    // their hashes hashed again with seed 0.
    uint8_t key[256], hashes[1024];
    for (int i = 0; i < 256; i++) {
        key[i] = static_cast<uint8_t>(i);
        uint32_t h = hashtab::murmur3_32(key, static_cast<size_t>(i), static_cast<uint32_t>(256 - i));
        std::memcpy(hashes + 4 * i, &h, 4);
    }
    EXPECT_EQ(hashtab::murmur3_32(hashes, 1024, 0), 0xB0F57EE3u);
    // With the process seed, as computed by an independent implementation.
    const std::pair<const char*, uint32_t> pinned[] = {
        {"", 0xB2B7E173u}, {"a", 0x47E1EBABu}, {"ab", 0xED2ED07Fu}, {"abc", 0x588A19B5u},
        {"abcd", 0x8CB57C44u}, {"hello world", 0x819A2E3Bu},
    };
    for (const auto& [text, h] : pinned) EXPECT_EQ(hashtab::hash_bytes(text, static_cast<uint32_t>(std::strlen(text))), h) << text;
    EXPECT_EQ(hashtab::round_pow2(0), 0u);
    EXPECT_EQ(hashtab::round_pow2(5), 8u);
    EXPECT_EQ(hashtab::round_pow2(8), 8u);
}

TEST_F(Hashtab, ValueHashes) {
    // Equal values hash alike: -0.0 and 0.0, strings differing in case unless case-sensitive.
    cell_t zero{type::float_, 0, 0, 0}, minus_zero{type::float_, 0, 0, 0};
    cell::put_float(&zero, 0.0);
    cell::put_float(&minus_zero, -0.0);
    EXPECT_EQ(hashtab::hash_value(&zero, false), hashtab::hash_value(&minus_zero, false));
    cell_t a = texttest::latin1("Hello"), b = texttest::latin1("hELLO");
    EXPECT_EQ(hashtab::hash_value(&a, false), hashtab::hash_value(&b, false));
    EXPECT_NE(hashtab::hash_value(&a, true), hashtab::hash_value(&b, true));
    cell_t p1{type::point3D, 1, 2, 3}, p2{type::point3D | (1u << 30), 1, 2, 3};
    EXPECT_EQ(hashtab::hash_value(&p1, false), hashtab::hash_value(&p2, false));
    uint32_t foo = symbol::make("hashfoo"), foo2 = symbol::make("HashFoo");
    cell_t w1{type::word, 0, foo, 0}, w2{type::set_word, 0, foo2, 0};
    EXPECT_EQ(hashtab::hash_value(&w1, false), hashtab::hash_value(&w2, false));
    cell_t none{type::none, 0, 0, 0}, unset{type::unset, 0, 0, 0};
    EXPECT_EQ(hashtab::hash_value(&none, false), 0xFFFFFFFFu);
    EXPECT_EQ(hashtab::hash_value(&unset, false), 0xFFFFFFFEu);
}

// A text hashes alike in every unit and by every path through hash_string (ASCII four at a
// time, bytes above ASCII, code points beyond 255), as its definition on code points says:
// groups of four, a group below 256 one step on its packed bytes, any other one step a code
// point, the length times four mixed in last.
TEST_F(Hashtab, TextHashIsDefinedOnCodePoints) {
    // One mixing step of a four-byte block, as the published 32-bit block hash defines it.
    auto step = [](uint32_t h, uint32_t k) {
        k = std::rotl(k * 0xCC9E2D51u, 15) * 0x1B873593u;
        return std::rotl(h ^ k, 13) * 5 + 0xE6546B64u;
    };
    auto reference = [&](const std::u32string& text, bool exact) {
        uint32_t h = hashtab::seed;
        for (size_t i = 0; i < text.size(); i += 4) {
            size_t n = std::min<size_t>(4, text.size() - i);
            uint32_t cp[4], packed = 0;
            bool wide = false;
            for (size_t j = 0; j < n; j++) {
                cp[j] = exact ? text[i + j] : static_cast<uint32_t>(casefold::change_case(static_cast<int32_t>(text[i + j]), true));
                wide = wide || cp[j] > 0xFF;
                packed |= cp[j] << (8 * j);
            }
            if (wide)
                for (size_t j = 0; j < n; j++) h = step(h, cp[j]);
            else
                h = step(h, packed);
        }
        return hashtab::hash_int(h ^ static_cast<uint32_t>(4 * text.size()));
    };
    auto make = [](const std::u32string& text, uint32_t unit) {
        uint32_t n = static_cast<uint32_t>(text.size());
        cell_t s{type::string, 0, alloc::alloc_series(n + 1, unit, 0), 0};
        alloc::series_buffer_t* b = alloc::buffer_of(s.w2);
        for (uint32_t i = 0; i < n; i++) {
            uint32_t c = text[i];
            std::memcpy(b->data() + i * unit, &c, unit);  // the low bytes, little-endian
        }
        b->tail = n * unit;
        return s;
    };
    const char32_t pool[] = {U'a', U'Z', U'q', U'@', U'[', U'`', U'{', U'0', U' ', U'\xE9', U'\xC9', U'\xFF', U'\xB5', U'\x80', U'\x100', U'\x3A3', U'\x1F600'};
    for (uint32_t len = 0; len < 14; len++) {
        for (uint32_t shift = 0; shift < 40; shift++) {
            std::u32string text;
            for (uint32_t i = 0; i < len; i++) {
                // All ASCII (as most keys are), with bytes above ASCII, with wide ones, or
                // ASCII but for one byte above it somewhere.
                uint32_t k = i * 5 + shift;
                switch (shift % 4) {
                    case 0: text += pool[k % 9]; break;
                    case 1: text += pool[k % 14]; break;
                    case 2: text += pool[k % 17]; break;
                    default: text += i == shift % len ? pool[9 + shift % 5] : pool[k % 9]; break;
                }
            }
            uint32_t widest = 1;
            for (char32_t c : text) widest = std::max(widest, c > 0xFFFF ? 4u : c > 0xFF ? 2u : 1u);
            for (bool exact : {false, true}) {
                uint32_t want = reference(text, exact);
                for (uint32_t unit : {1u, 2u, 4u}) {
                    if (unit < widest) continue;
                    cell_t s = make(text, unit);
                    EXPECT_EQ(hashtab::hash_string(&s, exact), want) << len << " " << shift << " unit " << unit << " exact " << exact;
                }
            }
        }
    }
}

// The folded hash works four bytes at a time: every length's tail, the bytes beside A-Z and
// bytes from 0x80 (UTF-8, and 0xC1..0xDA, which are A-Z with the top bit) fold as the copy does.
TEST_F(Hashtab, FoldedHashIsTheHashOfTheLowerCaseCopy) {
    std::string text;
    const char edge[] = {'@', 'A', 'M', 'Z', '[', '`', 'a', 'z', '{', '\xC1', '\xDA', '\xC9', '\x80', '\xFF', '0'};
    for (uint32_t n = 0; n < 40; n++) {
        for (uint32_t shift = 0; shift < sizeof edge; shift++) {
            text.clear();
            for (uint32_t i = 0; i < n; i++) text += edge[(i * 7 + shift) % sizeof edge];
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
            std::string lower = text;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            uint32_t want = hashtab::hash_bytes(lower.data(), n);
            EXPECT_EQ(hashtab::hash_lower_ascii(bytes, n), want) << n << " " << shift;
        }
    }
}

TEST_F(Hashtab, SmallTableSizesAndGrowth) {
    for (uint32_t size : {0u, 1u}) {
        alloc::node_t t = hashtab::make(size, nullptr, hashtab::kind_hash, 0);
        EXPECT_EQ(hashtab::record(t)->buckets, 8u);
        EXPECT_EQ(hashtab::record(t)->limit, 6u);
    }
    cell_t b = block_of({});
    alloc::node_t t = hashtab::make(1, &b, hashtab::kind_hash, 0);
    collector::held_cell hold(cell_t{type::hash, 0, series::node_of(&b), t});
    for (int i = 0; i < 7; i++) {
        *alloc::block_tail_cell(&b) = integer(100 + i);
        hashtab::put(t, cells_of(b) + i);
        EXPECT_EQ(hashtab::record(t)->buckets, i < 6 ? 8u : 16u) << "insertion " << i + 1;
    }
    for (int i = 0; i < 7; i++) {
        cell_t k = integer(100 + i);
        EXPECT_EQ(hashtab::get(t, &k), cells_of(b) + i);
    }
    cell_t missing = integer(99);
    EXPECT_EQ(hashtab::get(t, &missing), nullptr);
}

TEST_F(Hashtab, HashKeepsEqualKeys) {
    // 1 2 1: from position 2 the second 1 is found, from 3 none; reverse and last search back.
    cell_t b = block_of({integer(1), integer(2), integer(1)});
    alloc::node_t t = hashtab::make(3, &b, hashtab::kind_hash, 0);
    collector::held_cell hold(cell_t{type::hash, 0, series::node_of(&b), t});
    cell_t one = integer(1);
    cell_t* c = cells_of(b);
    EXPECT_EQ(hashtab::get(t, &one), c);
    EXPECT_EQ(hashtab::get(t, &one, {.head = 1}), c + 2);
    EXPECT_EQ(hashtab::get(t, &one, {.head = 2}), c + 2);
    EXPECT_EQ(hashtab::get(t, &one, {.head = 3}), nullptr);
    EXPECT_EQ(hashtab::get(t, &one, {.head = 1, .skip = 2}), nullptr);  // skip 2 from 1: only 1
    EXPECT_EQ(hashtab::get(t, &one, {.head = 2, .reverse = true, .last = true}), c);  // last before 2
    // Removing one position leaves the other; removing both frees the bucket for reuse.
    hashtab::delete_(t, c + 2);
    EXPECT_EQ(hashtab::get(t, &one, {.head = 1}), nullptr);
    EXPECT_EQ(hashtab::get(t, &one), c);
    hashtab::delete_range(t, 0, 3);
    EXPECT_EQ(hashtab::record(t)->count, 0u);
    EXPECT_EQ(hashtab::get(t, &one), nullptr);
    hashtab::put(t, c + 2);
    EXPECT_EQ(hashtab::get(t, &one), c + 2);
}

TEST_F(Hashtab, HashPositionsFollowMovedKeys) {
    // Keys 5 6 7: after the block code moves 6 7 one place left (5 removed), the index follows.
    cell_t b = block_of({integer(5), integer(6), integer(7)});
    alloc::node_t t = hashtab::make(3, &b, hashtab::kind_hash, 0);
    collector::held_cell hold(cell_t{type::hash, 0, series::node_of(&b), t});
    cell_t* c = cells_of(b);
    EXPECT_EQ(hashtab::update_range(t, -1, 1, 2, true), 0);
    c[0] = c[1];
    c[1] = c[2];
    alloc::buffer_of(series::node_of(&b))->tail -= 16;
    cell_t six = integer(6), seven = integer(7), five = integer(5);
    EXPECT_EQ(hashtab::get(t, &six), c);
    EXPECT_EQ(hashtab::get(t, &seven), c + 1);
    EXPECT_EQ(hashtab::get(t, &five), nullptr);
}

TEST_F(Hashtab, MapTakesTheLaterValue) {
    // [10 1 20 2 10 3]: two keys, 10 mapped to 3, the later pair cut out of the block.
    cell_t b = block_of({integer(10), integer(1), integer(20), integer(2), integer(10), integer(3)});
    alloc::node_t t = hashtab::make(3, &b, hashtab::kind_map, 0);
    collector::held_cell hold(cell_t{type::map, 0, series::node_of(&b), t});
    EXPECT_EQ(hashtab::record(t)->count, 2u);
    EXPECT_EQ(alloc::buffer_of(series::node_of(&b))->tail, 4u * 16);
    cell_t ten = integer(10);
    cell_t* k = hashtab::get(t, &ten, {.mode = cmp::strict_equal});
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(integer::get(&k[1]), 3);
}

// A map keeps its keys' hashes once it has 16 buckets and a key other than an integer, whichever
// comes first: a text key into a small map (no hashes yet), a text key into a grown map of
// integers, growth by an integer key over a small map that already holds a text key. Every key
// put so far is found after each put, with and without the hashes.
TEST_F(Hashtab, MapHashesComeWithSixteenBucketsAndATextKey) {
    struct Case {
        const char* name;
        std::string kinds;  // a key a character: 't' text, 'i' integer
    } cases[] = {
        {"text keys", std::string(20, 't')},
        {"integer keys", std::string(20, 'i')},
        {"a text key, then integers past the growth", "iti" + std::string(17, 'i')},
        {"integers past the growth, then a text key", std::string(12, 'i') + "tt"},
    };
    for (const Case& c : cases) {
        collector::held_cell b(block_of({}));
        alloc::node_t t = hashtab::make(0, &b.value, hashtab::kind_map, 0);
        collector::held_cell hold(cell_t{type::map, 0, series::node_of(&b.value), t});
        bool text_seen = false;
        for (size_t i = 0; i < c.kinds.size(); i++) {
            collector::held_cell key(c.kinds[i] == 't' ? texttest::latin1("key" + std::to_string(i)) : integer(static_cast<int32_t>(i)));
            text_seen |= c.kinds[i] == 't';
            *alloc::block_tail_cell(&b.value) = key.value;
            *alloc::block_tail_cell(&b.value) = integer(static_cast<int32_t>(100 + i));
            hashtab::put(t, cells_of(b.value) + 2 * i);
            const hashtab::table_t* r = hashtab::record(t);
            EXPECT_EQ(hashtab::detail::has_hashes(r), text_seen && r->buckets >= 16) << c.name << ", key " << i << ", " << r->buckets << " buckets";
            for (size_t j = 0; j <= i; j++) {
                cell_t* k = cells_of(b.value) + 2 * j;
                EXPECT_EQ(hashtab::get(t, k, {.mode = cmp::strict_equal}), k) << c.name << ", key " << j << " after " << i;
                EXPECT_EQ(hashtab::get_map(t, k, cmp::equal), k) << c.name << ", key " << j << " after " << i;
            }
        }
        cell_t upper = texttest::latin1("KEY1");  // equal finds a text in either case
        EXPECT_EQ(hashtab::get_map(t, &upper, cmp::equal) != nullptr, c.kinds[1] == 't') << c.name;
        EXPECT_EQ(hashtab::get_map(t, &upper, cmp::strict_equal), nullptr) << c.name;
    }
}

TEST_F(Hashtab, MapLookupLeavesTheCallersKeyAlone) {
    uint32_t a = symbol::make("map-key-a");
    cell_t b = block_of({cell_t{type::set_word, 0, a, 0}, integer(1)});
    alloc::node_t t = hashtab::make(2, &b, hashtab::kind_map, 0);
    collector::held_cell hold(cell_t{type::map, 0, series::node_of(&b), t});
    const cell_t key{type::word, 0, a, 0};
    cell_t copy = key;
    hashtab::get(t, &copy);
    EXPECT_EQ(copy.header, key.header);
}

TEST_F(Hashtab, CopiesAreIndependentAndClearEmpties) {
    cell_t b = block_of({integer(1), integer(2), integer(1)});
    alloc::node_t t = hashtab::make(3, &b, hashtab::kind_hash, 0);
    collector::held_cell hold(cell_t{type::hash, 0, series::node_of(&b), t});
    collector::held_cell copy_block(cell_t{type::block, 0, alloc::copy_series(alloc::buffer_of(series::node_of(&b))), 0});
    alloc::node_t c = hashtab::copy(t, series::node_of(&copy_block.value));
    collector::held_cell hold_c(cell_t{type::hash, 0, series::node_of(&copy_block.value), c});
    cell_t one = integer(1), two = integer(2);
    hashtab::delete_range(t, 0, 3);
    cell_t* copied = alloc::buffer_of(series::node_of(&copy_block.value))->cells();
    EXPECT_EQ(hashtab::get(c, &one, {.head = 1}), copied + 2);
    EXPECT_EQ(hashtab::get(c, &two), copied + 1);
    EXPECT_EQ(hashtab::get(t, &two), nullptr);
    // find_next walks the equal keys of a bucket (a map's comparison uses it).
    int32_t bucket = -1, start = 0, step = 0;
    EXPECT_EQ(hashtab::find_next(c, &two, &bucket, &start, &step), copied + 1);
    EXPECT_EQ(hashtab::find_next(c, &two, &bucket, &start, &step), nullptr);
    hashtab::clear(c);
    EXPECT_EQ(hashtab::record(c)->count, 0u);
    EXPECT_EQ(alloc::buffer_of(series::node_of(&copy_block.value))->tail, 0u);
    EXPECT_EQ(hashtab::get(c, &two), nullptr);
}

TEST_F(Hashtab, IdentityTable) {
    alloc::node_t t = hashtab::make(2, nullptr, hashtab::kind_identity, 1);
    collector::held_cell hold(cell_t{type::map, 0, 0, t});
    std::vector<alloc::node_t> nodes;
    for (int i = 0; i < 40; i++) {
        nodes.push_back(alloc::alloc_bytes(16));
        cell_t* v = hashtab::put_node(t, nodes.back());
        EXPECT_EQ(cell::type_of(v), type::unset);
        *v = integer(i);
    }
    EXPECT_EQ(hashtab::record(t)->count, 40u);
    for (int i = 0; i < 40; i++) {
        cell_t* v = hashtab::get_node(t, nodes[static_cast<size_t>(i)]);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(integer::get(v), i);
    }
    EXPECT_NE(hashtab::delete_node(t, nodes[3]), nullptr);
    EXPECT_EQ(hashtab::get_node(t, nodes[3]), nullptr);
    EXPECT_EQ(hashtab::delete_node(t, nodes[3]), nullptr);
    EXPECT_EQ(integer::get(hashtab::get_node(t, nodes[4])), 4);
    // A lookup after a collection rehashes; the entries survive it.
    hashtab::record(t)->stamp = 12345;
    EXPECT_EQ(integer::get(hashtab::get_node(t, nodes[39])), 39);
    EXPECT_EQ(hashtab::record(t)->count, 39u);
}

TEST_F(Hashtab, IdentityTableEntryDeletedLastLeavesNoHole) {
    alloc::node_t t = hashtab::make(8, nullptr, hashtab::kind_identity, 1);
    collector::held_cell hold(cell_t{type::map, 0, 0, t});
    alloc::node_t a = alloc::alloc_bytes(16), b = alloc::alloc_bytes(16), c = alloc::alloc_bytes(16);
    collector::held_node ha(a), hb(b), hc(c);
    *hashtab::put_node(t, a) = integer(1);
    *hashtab::put_node(t, b) = integer(2);
    auto entries_tail = [&] { return alloc::buffer_of(hashtab::record(t)->keys)->tail; };
    uint32_t two = entries_tail();
    // Released and bound again many times: the last entry's place is taken again each time.
    for (int i = 0; i < 100; i++) {
        cell_t* gone = hashtab::delete_node(t, i % 2 ? c : b);
        ASSERT_NE(gone, nullptr);
        EXPECT_EQ(integer::get(gone), 2);  // still readable until the next put
        *hashtab::put_node(t, i % 2 ? b : c) = integer(2);
        EXPECT_EQ(entries_tail(), two);
    }
    // An entry deleted inside the block leaves a hole that the rehash after a collection closes.
    EXPECT_NE(hashtab::delete_node(t, a), nullptr);
    EXPECT_EQ(entries_tail(), two);
    EXPECT_EQ(hashtab::get_node(t, a), nullptr);
    EXPECT_EQ(integer::get(hashtab::get_node(t, b)), 2);
    hashtab::record(t)->stamp = 12345;
    EXPECT_EQ(integer::get(hashtab::get_node(t, b)), 2);
    EXPECT_EQ(hashtab::get_node(t, c), nullptr);
    EXPECT_EQ(hashtab::record(t)->count, 1u);
    EXPECT_EQ(entries_tail(), two / 2);
}

}  // namespace
