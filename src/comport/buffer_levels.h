#pragma once

// Receive buffer levels: reading from the device pauses when fewer than Full bytes of the receive buffer
// are free, and resumes once no more than Resume bytes wait in it.
struct TBufferLevels
{
    int Full = 0;
    int Resume = 0;
};

// A full level above the buffer size is cut to nine tenths of it; a resume level above the full level is
// replaced by a tenth of the full level.
TBufferLevels EffectiveBufferLevels(int inSize, int bufferFull, int bufferResume);
