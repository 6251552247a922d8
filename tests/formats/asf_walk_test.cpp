// The ASF walker: Windows Media files made by ffmpeg, the metadata library's
// sample, and the same files as a broadcast writes them (no file size).
#include "engine/walk_asf.h"
#include "walk_support.h"

class AsfRealFile : public testing::TestWithParam<real_file_case> {};

TEST_P(AsfRealFile, FoundWholeWithItsKind)
{
    check_real_file(walk_asf, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Tools, AsfRealFile,
                         testing::Values(real_file_case{"clip.wmv", "wmv"}, real_file_case{"sound.wma", "wma"}));

namespace {

// The offset of the File Properties Object in a file's header.
uint64_t file_properties_at(const bytes& b)
{
    const uint8_t id[] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11};
    for (uint64_t at = 30; at + 8 < b.size(); ++at)
        if (std::memcmp(&b[at], id, sizeof id) == 0)
            return at;
    return 0;
}

} // namespace

TEST(AsfWalk, WithoutAFileSizeTheObjectsGiveTheLength)
{
    for (const char* name : {"clip.wmv", "sound.wma"}) {
        SCOPED_TRACE(name);
        bytes file = read_fixture(name);
        const uint64_t properties = file_properties_at(file);
        ASSERT_NE(properties, 0u);
        file[properties + 88] |= 1;  // the broadcast flag: the size is not set
        for (int i = 0; i < 8; ++i)
            file[properties + 40 + i] = 0;
        const uint64_t length = file.size();
        put(file, random_bytes(5000, 31));
        memory_source s(file.data(), file.size());
        walk_result r = walk_asf(s);
        ASSERT_TRUE(r) << r.reason;
        EXPECT_EQ(r.length, length);
    }
}

TEST(AsfWalk, FilesCutShortOrDamaged)
{
    const bytes wmv = read_fixture("clip.wmv");
    const uint64_t properties = file_properties_at(wmv);
    struct asf_case {
        const char* name;
        bytes file;
        uint64_t needed;
    };
    bytes too_many = wmv;
    too_many[24] = 0xFF, too_many[25] = 0xFF;  // more objects than the header holds
    bytes big_size = wmv;
    big_size[properties + 45] = 0x01;  // a file size past 1 TiB
    const asf_case cases[] = {
        {"the sample its author trimmed", read_fixture("camera/ASF.wmv"), 414891},
        {"a header object count past its objects", too_many, 0},
        {"a file size past the source", big_size, (uint64_t(1) << 40) + wmv.size()},
    };
    for (const asf_case& c : cases) {
        SCOPED_TRACE(c.name);
        memory_source s(c.file.data(), c.file.size());
        walk_result r = walk_asf(s);
        EXPECT_FALSE(r);
        EXPECT_EQ(r.needed, c.needed);
    }
}
