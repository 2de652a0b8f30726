#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/integer.h"
#include "datatypes/native.h"
#include "datatypes/symbol.h"
#include "datatypes/word.h"
#include "program/start.h"
#include "runtime/collector.h"
#include "runtime/stack.h"
#include "services/tulbin.h"

namespace {

class TulbinBoot : public ::testing::Test {
protected:
    void SetUp() override {
        start::boot_for_tests();
        base_ = stack::top;
    }
    void TearDown() override { stack::top = base_; }

    // A boot image (compact, version 1, flags 0x05) with the given names and records.
    static std::vector<uint8_t> image(const std::vector<std::string>& names,
                                      const std::vector<uint8_t>& records) {
        std::vector<uint8_t> d = {'T', 'U', 'L', 'B', 'I', 'N', 1, 5, 1,
                                  static_cast<uint8_t>(records.size())};
        std::string area;
        std::vector<uint32_t> offsets;
        for (const auto& n : names) {
            offsets.push_back(static_cast<uint32_t>(area.size()));
            area += n;
            area.push_back('\0');
        }
        d.push_back(static_cast<uint8_t>(names.size()));
        d.push_back(static_cast<uint8_t>(area.size()));
        for (uint32_t o : offsets)
            for (int i = 0; i < 4; i++) d.push_back(static_cast<uint8_t>(o >> (8 * i)));
        d.insert(d.end(), area.begin(), area.end());
        d.insert(d.end(), records.begin(), records.end());
        return d;
    }
    // The whole image, value by value, as start-up reads it.
    static void load_boot(const std::vector<uint8_t>& img, cell_t* root) {
        tulbin::open_boot_image(img.data(), img.size(), root);
        while (tulbin::next_boot_value()) {
        }
    }
    static cell_t* global_value(const char* name) {
        int32_t i = context::find_word(context::cell_of(context::global),
                                       static_cast<int32_t>(symbol::make(name)), false);
        return i < 0 ? nullptr : context::value_at(context::global, i);
    }
    cell_t* base_ = nullptr;
};

TEST_F(TulbinBoot, DefinitionSetsItsWordAndLeavesTheRootAsLong) {
    cell_t* root = block::push_only(0);
    cell_t one = cell::integer(1);
    block::append_cell(root, &one);
    // 0xC4, a set-word! of symbol 0, then its value 5.
    auto img = image({"tb-defined"}, {0xC4, 0x10, 0x00, 0x85});
    load_boot(img, root);
    EXPECT_EQ(block::length(root), 1);
    cell_t* v = global_value("tb-defined");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(cell::is(v, type::integer) && integer::get(v) == 5);
}

TEST_F(TulbinBoot, TopLevelNativeAddsTwoCellsBehindADefinitionNone) {
    cell_t* root = block::push_only(0);
    // native! index 1 with the spec [a]; then the same behind a definition.
    auto img = image({"a", "tb-native"}, {0x15, 0x01, 0x05, 0x01, 0x0F, 0x00,
                                          0xC4, 0x10, 0x01, 0x15, 0x01, 0x05, 0x01, 0x0F, 0x00});
    load_boot(img, root);
    ASSERT_EQ(block::length(root), 2);
    EXPECT_TRUE(cell::is(block::ts_abs_at(root, 0), type::native));
    EXPECT_TRUE(cell::is(block::ts_abs_at(root, 1), type::block));
    cell_t* v = global_value("tb-native");
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(cell::is(v, type::native) && native::index_of(v) == 1);
}

TEST_F(TulbinBoot, AltWordBindsToItsRootCellsContext) {
    cell_t* root = block::push_only(0);
    cell_t zero = cell::integer(0);
    block::append_cell(root, &zero);  // a cell from before the load: positions count past it
    // A context of one word x holding 5 (flags: object kind, values follow), then x bound to
    // it at position 0 by index 0 and by lookup (-1).
    auto img = image({"x"}, {0x0E, 0x12, 0x01, 0x00, 0x85,
                             0x4F, 0x00, 0x00, 0x00,
                             0x4F, 0x00, 0x00, 0x01});
    load_boot(img, root);
    ASSERT_EQ(block::length(root), 4);
    for (uint32_t i : {2u, 3u}) {
        cell_t w = *block::ts_abs_at(root, i);
        ASSERT_TRUE(cell::is(&w, type::word));
        EXPECT_EQ(w.w1, block::ts_abs_at(root, 1)->w1);
        EXPECT_EQ(word::index_of(&w), 0);
        cell_t* v = context::get(&w);
        EXPECT_TRUE(cell::is(v, type::integer) && integer::get(v) == 5);
    }
}

// Fuzzer finds: a block made and placed in a parent that grew (a collection freed the new
// block's node), and a scratch cell marked before it was written.
TEST_F(TulbinBoot, DecodingSurvivesCollectionsAtEveryAllocation) {
    const std::vector<std::vector<uint8_t>> docs = {
        {0x54, 0x55, 0x4C, 0x42, 0x49, 0x4E, 0x02, 0x01, 0x01, 0x0F, 0x1E, 0x00, 0x02, 0x02, 0x0A, 0x00, 0x02, 0x02, 0x02, 0x02, 0x06, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x4E, 0x36, 0x69, 0x6E, 0x38, 0x72, 0x65, 0x61, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x4E, 0x36, 0x69, 0x6E, 0x38, 0x72, 0x65, 0x61, 0x02, 0x02, 0x02, 0x02, 0x00, 0x00, 0x00, 0xAC},
        {0x54, 0x55, 0x4C, 0x42, 0x49, 0x4E, 0x02, 0x01, 0x11, 0x23, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0x00, 0x02, 0x00},
    };
    bool was = collector::active_q;
    collector::active_q = true;
    collector::set_torture(1);
    for (const auto& d : docs) {
        cell_t* out = block::push_only(0);
        stack::attempt([&] { tulbin::decode(d.data(), d.size(), out); });
        stack::top = out;
    }
    collector::set_torture(0);
    collector::active_q = was;
}

// The program's output (it names itself PROGRAM in system/options/boot).
std::string run(const char* program) {
    std::string out;
    FILE* p = popen(program, "r");
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << program;
    return out;
}

// Every global word, molded with its value, is the same after both start-ups.
TEST(TulbinBootImage, SameGlobalWordsAsFromTheSources) {
    std::string image = run(BOOT_DUMP_IMAGE);
    std::string sources = run(BOOT_DUMP_SOURCES);
    EXPECT_GT(image.size(), 10000u);
    EXPECT_NE(image.find("func ["), std::string::npos);
    EXPECT_NE(image.find("\n    "), std::string::npos);  // new lines molded
    EXPECT_NE(image.find("boot: \"PROGRAM\""), std::string::npos);
    if (image != sources) {  // show the first line that differs
        size_t at = 0;
        while (at < image.size() && at < sources.size() && image[at] == sources[at]) at++;
        size_t from = image.rfind('\n', at);
        from = from == std::string::npos ? 0 : from + 1;
        ADD_FAILURE() << "image: " << image.substr(from, 200) << "\nsources: " << sources.substr(from, 200);
    }
}

}  // namespace
