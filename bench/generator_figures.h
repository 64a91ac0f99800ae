#pragma once

#include <fstream>
#include <string>

// What the benchmark measures of one generator over its steady window.
struct TGeneratorFigures
{
    int Connected = 0;
    double WindowSecs = 0;
    long long Lines = 0;
    long long Bytes = 0;
    double CpuSecs = 0;
    double PeakMb = 0;
    double AnonymousMb = 0; // private resident memory at the window's end, shared library pages aside

    double LinesPerSec() const { return WindowSecs > 0 ? double(Lines) / WindowSecs : 0; }
    double BytesPerLine() const { return Lines > 0 ? double(Bytes) / double(Lines) : 0; }
    double CpuPerMillionLines() const { return Lines > 0 ? CpuSecs * 1e6 / double(Lines) : 0; }
};

// A "VmHWM:" or "RssAnon:" figure of /proc/<pid>/status in megabytes; 0 when there is none.
inline double StatusMegabytes(const std::string& pid, const std::string& key)
{
    std::ifstream file("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stod(line.substr(key.size())) / 1024;
        }
    }
    return 0;
}
