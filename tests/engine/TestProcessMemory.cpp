/*
 * Checks resident memory readings around heap use: the size must rise once pages are touched, and
 * stay readable after a trim.
 */
#include "platform/ProcessMemory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace vantor::platform;

TEST(ProcessMemory, ResidentSizeGrowsWithTouchedMemory)
{
    std::error_code error;
    const auto before = residentBytes(error);
    ASSERT_FALSE(error) << error.message();
    ASSERT_GT(before, 0u);

    // Touch 64 MiB so that it must become resident.
    std::vector<char> block(64u << 20);
    for (std::size_t i = 0; i < block.size(); i += 4096)
        block[i] = static_cast<char>(i);
    const auto after = residentBytes(error);
    ASSERT_FALSE(error);
    // Growth of 48 of the 64 MiB is enough, so 16 MiB may be non-resident.
    EXPECT_GE(after, before + (48u << 20));
}

TEST(ProcessMemory, TrimKeepsTheProcessUsable)
{
    {
        // The scope frees these 16 MiB (64 chunks of 256 KiB) before the trim runs.
        auto chunks = std::make_unique<std::vector<std::vector<char>>>();
        for (int i = 0; i < 64; ++i)
            chunks->emplace_back(256u << 10, 'x');
    }
#if defined(__GLIBC__) || defined(_WIN32)
    EXPECT_TRUE(trimWorkingSet());
#else
    trimWorkingSet();
#endif
    std::error_code error;
    EXPECT_GT(residentBytes(error), 0u);
}
