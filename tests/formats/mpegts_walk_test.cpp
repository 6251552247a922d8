// The transport stream walker: streams of 188- and 192-byte packets made by
// ffmpeg and a camcorder's, and the ways a run of packets ends.
#include "engine/walk_mpegts.h"
#include "walk_support.h"

class MpegtsRealFile : public testing::TestWithParam<real_file_case> {};

TEST_P(MpegtsRealFile, FoundWholeWithItsPacketSize)
{
    check_real_file(walk_mpegts, GetParam());
}

INSTANTIATE_TEST_SUITE_P(ToolsAndCameras, MpegtsRealFile,
                         testing::Values(real_file_case{"clip.ts", "ts"}, real_file_case{"clip.mts", "mts"},
                                         real_file_case{"camera/M2TS.mts", "mts"}));

TEST(MpegtsWalk, WhereARunOfPacketsEnds)
{
    const bytes ts = read_fixture("clip.ts");
    const bytes mts = read_fixture("clip.mts");
    struct end_case {
        const char* name;
        bytes stream;
        uint64_t length;  // 0: no find
        std::string_view kind;
    };
    std::vector<end_case> cases;
    {
        bytes b = ts;
        put(b, bytes(5000, 0));  // the rest of the last cluster
        cases.push_back({"zeros after the last packet", b, ts.size(), "ts"});
    }
    {
        bytes b(ts.begin(), ts.end() - 100);
        cases.push_back({"a last packet cut short is left out", b, ts.size() - 188, "ts"});
    }
    {
        bytes b = ts;
        b[188 * 40] = 0x46;
        cases.push_back({"a packet whose sync byte is lost ends the run", b, 188 * 40, "ts"});
    }
    {
        // 188-byte packets after 192-byte ones: where the next sync byte
        // would be lies the first packet's fifth byte.
        bytes b = mts;
        put(b, ts);
        EXPECT_NE(ts[4], 0x47);
        cases.push_back({"a stream of the other packet size after it", b, mts.size(), "mts"});
    }
    {
        // Two recordings back to back, as a card's clusters hold them: the
        // second one's program association table does not go on counting
        // from the first one's.
        bytes b = ts;
        put(b, ts);
        cases.push_back({"a second stream right after the first", b, ts.size(), "ts"});
        bytes m = mts;
        put(m, read_fixture("camera/M2TS.mts"));
        cases.push_back({"a camcorder's second clip right after its first", m, mts.size(), "mts"});
    }
    {
        // Sync bytes and a header of the stream's PIDs recur past its end
        // only by chance; a random packet with a sync byte is left out.
        bytes b = ts;
        bytes tail = random_bytes(188, 9);
        tail[0] = 0x47;
        tail[1] = 0x1A;  // no payload start, PID 0x1A00: none of the clip's
        put(b, tail);
        put(b, random_bytes(400, 10));
        cases.push_back({"random bytes after it with a sync byte in place", b, ts.size(), "ts"});
    }
    cases.push_back({"a run of one byte value, 0x47", bytes(188 * 100, 0x47), 0, ""});
    {
        // Every program association table moved to another PID.
        bytes b = ts;
        for (size_t at = 0; at < b.size(); at += 188)
            if ((b[at + 1] & 0x1F) == 0 && b[at + 2] == 0)
                b[at + 2] = 0x99;
        cases.push_back({"no program association table among the first packets", b, 0, ""});
    }
    {
        bytes b(ts.begin(), ts.begin() + 188 * (mpegts_min_packets - 1));
        put(b, bytes(1000, 0));
        cases.push_back({"fewer packets than a stream holds", b, 0, ""});
    }
    for (const end_case& c : cases) {
        SCOPED_TRACE(c.name);
        counting_source s(c.stream);
        walk_result r = walk_mpegts(s);
        EXPECT_EQ(r.length, c.length);
        if (r) {
            EXPECT_EQ(r.kind, c.kind);
        }
    }
}

TEST(MpegtsWalk, RandomBytesAreNoFindAndCostLittle)
{
    bytes noise = random_bytes(1 << 20, 9);
    uint64_t candidates = 0;
    uint64_t reads = 0;
    for (uint64_t at = 0; at < noise.size(); ++at) {
        if (noise[at] != 0x47)
            continue;
        ++candidates;
        counting_source s(noise, at);
        ASSERT_FALSE(walk_mpegts(s)) << "at " << at;
        reads += s.bytes_read;
    }
    ASSERT_GT(candidates, 1000u);
    // Each candidate is judged by its next few sync bytes, not a block.
    EXPECT_LE(reads, candidates * 8);
}
