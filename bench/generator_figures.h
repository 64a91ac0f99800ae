#pragma once

// What the benchmark measures of one generator over its steady window.
struct TGeneratorFigures
{
    int Connected = 0;
    double WindowSecs = 0;
    long long Lines = 0;
    long long Bytes = 0;
    double CpuSecs = 0;
    double PeakMb = 0;

    double LinesPerSec() const { return WindowSecs > 0 ? double(Lines) / WindowSecs : 0; }
    double BytesPerLine() const { return Lines > 0 ? double(Bytes) / double(Lines) : 0; }
    double CpuPerMillionLines() const { return Lines > 0 ? CpuSecs * 1e6 / double(Lines) : 0; }
};
