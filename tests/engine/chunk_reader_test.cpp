// The chunk reader hands out the source's bytes exactly, in order, however it
// reads them: mapped from the system's cache, ordinary or direct reads, a
// source that ends inside a chunk, a sector or a page, chunks that start off
// a page boundary, and the bytes a second chance takes from the chunks held.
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
        uint64_t start = 0;
        bool changed_in_place = false;  // the chunks are written to, so not mapped
    } cases[] = {
        {"whole chunks, mapped", 4 * chunk, false},
        {"whole chunks, direct reads", 4 * chunk, true},
        {"ends inside a chunk and a sector, mapped", 2 * chunk + 1001, false},
        {"ends inside a chunk and a sector, direct reads", 2 * chunk + 1001, true},
        // Every buffer is used again: the short last chunk goes where a
        // whole one was mapped, and its spare bytes, which run into the next
        // page, must be zeros all the same.
        {"more chunks than buffers, ends near a page's end, mapped", 9 * chunk + 8192 - 50, false},
        {"chunks off page boundaries, ordinary reads", 7 * chunk + 2001, false, 512},
        {"chunks written to, ordinary reads", 7 * chunk + 1001, false, 0, true},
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
            chunk_reader reader(handle, chunk, spare, damage, c.size, c.changed_in_place);
            ASSERT_TRUE(reader.allocated());
            reader.start(c.start);
            for (uint64_t position = c.start;; position += chunk) {
                uint64_t got = 0;
                uint8_t* buffer = reader.next(&got);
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
                if (c.changed_in_place)
                    std::memset(buffer, 0xAA, got);
            }
        }
        uint64_t size = 0;
        ASSERT_TRUE(handle_size(handle, &size));
        std::vector<uint8_t> after(size);
        int error = 0;
        ASSERT_EQ(handle_read_at(handle, after.data(), after.size(), 0, &error), c.size);
        EXPECT_TRUE(after == bytes) << "the source changed";
        set_direct_reads_for_files(false);
        handle_close(handle);
        EXPECT_EQ(damage.total(), 0u);
    }
}
