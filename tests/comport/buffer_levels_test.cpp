#include "comport/buffer_levels.h"

#include <gtest/gtest.h>

TEST(BufferLevels, CorrectsLevelsThatDoNotFit)
{
    struct Case
    {
        int inSize, full, resume, wantFull, wantResume;
    };
    const Case cases[] = {
        {2000, 1000, 5000, 1000, 100}, // resume above full: a tenth of full
        {2000, 1000, 500, 1000, 500},  // both fit: kept
        {2000, 3000, 100, 1800, 100},  // full above the buffer: nine tenths of it
        {2000, 3000, 5000, 1800, 180}, // both corrected, resume from the corrected full
        {2000, 2000, 2000, 2000, 2000},
    };
    for (const Case& c : cases) {
        const TBufferLevels levels = EffectiveBufferLevels(c.inSize, c.full, c.resume);
        EXPECT_EQ(levels.Full, c.wantFull) << c.inSize << "/" << c.full << "/" << c.resume;
        EXPECT_EQ(levels.Resume, c.wantResume) << c.inSize << "/" << c.full << "/" << c.resume;
    }
}
