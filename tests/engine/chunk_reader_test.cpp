// The chunk reader hands out the source's bytes exactly, in order, however it
// reads them: ordinary or direct reads, a source that ends inside a chunk or
// inside a sector, and the bytes a second chance takes from the chunks held.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "engine/chunk_reader.h"
#include "support/scan_harness.h"
#include "support/temp_folder.h"

namespace {

const uint64_t chunk = 1024 * 1024;
const uint64_t spare = 128;

std::string write_file(const TempFolder& folder, const std::vector<uint8_t>& bytes)
{
    const std::string path = folder / "source.img";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return path;
}

} // namespace

TEST(ChunkReader, HandsOutTheSourceExactlyInOrder)
{
    struct read_case {
        const char* what;
        uint64_t size;
        bool direct;
    } cases[] = {
        {"whole chunks, ordinary reads", 4 * chunk, false},
        {"whole chunks, direct reads", 4 * chunk, true},
        {"ends inside a chunk and a sector, ordinary reads", 2 * chunk + 1001, false},
        {"ends inside a chunk and a sector, direct reads", 2 * chunk + 1001, true},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::vector<uint8_t> bytes = random_bytes(c.size, uint32_t(c.size));
        read_handle handle = handle_open(write_file(folder, bytes));
        ASSERT_NE(handle, no_handle);
        set_direct_reads_for_files(c.direct);
        uint64_t alignment = 0;
        read_handle probe = handle_open_direct(handle, &alignment);
        handle_close(probe);
        if (c.direct && probe == no_handle) {
            set_direct_reads_for_files(false);
            handle_close(handle);
            GTEST_SKIP() << "the file system under " << folder.path() << " does not read past its cache";
        }

        damage_map damage;
        {
            chunk_reader reader(handle, chunk, spare, damage, c.size);
            ASSERT_TRUE(reader.allocated());
            reader.start(0);
            for (uint64_t position = 0;; position += chunk) {
                uint64_t got = 0;
                const uint8_t* buffer = reader.next(&got);
                const uint64_t expected = position < c.size ? std::min(chunk, c.size - position) : 0;
                ASSERT_EQ(got, expected) << "chunk at " << position;
                if (got == 0)
                    break;
                EXPECT_EQ(std::memcmp(buffer, bytes.data() + position, got), 0) << "chunk at " << position;
                EXPECT_EQ(std::vector<uint8_t>(buffer + got, buffer + got + spare), std::vector<uint8_t>(spare, 0));

                // A second chance from 1000 bytes before this chunk's end:
                // the chunks held give the bytes as far as they reach.
                std::vector<uint8_t> copied(chunk_reader::depth * chunk);
                const uint64_t from = position + got - 1000;
                const uint64_t held = reader.copy(from, copied.size(), copied.data());
                EXPECT_EQ(held, std::min(position + chunk_reader::depth * chunk, c.size) - from);
                EXPECT_EQ(std::memcmp(copied.data(), bytes.data() + from, held), 0);
            }
        }
        set_direct_reads_for_files(false);
        handle_close(handle);
        EXPECT_EQ(damage.total(), 0u);
    }
}
