/*
 * Corrects the configured levels against the buffer size: size 4096, full 5000 and resume 4000
 * give full 3686 and resume 368.
 */
#include "comport/buffer_levels.h"

TBufferLevels EffectiveBufferLevels(int inSize, int bufferFull, int bufferResume)
{
    TBufferLevels levels{bufferFull, bufferResume};
    if (levels.Full > inSize) {
        levels.Full = static_cast<int>(static_cast<long long>(inSize) * 9 / 10);
    }
    if (levels.Resume > levels.Full) {
        levels.Resume = levels.Full / 10;
    }
    return levels;
}
