/*
 * Carves a 4096-byte all-zero memory source and checks that at least one event gets recorded.
 */
#include <gtest/gtest.h>

#include "support/scan_harness.h"

TEST(Smoke, AllSetOnEmptySource)
{
    memory_source source(std::vector<uint8_t>(4096, 0));
    scan_recorder recorder;
    run_carve(source.node, {"-q", "-i", "x"}, recorder);
    EXPECT_FALSE(recorder.events.empty());
}
