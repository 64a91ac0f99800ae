#pragma once

#include <cstdint>
#include <string>

// Starts the companion capture program beside this one and prints one line telling how that went;
// "-restart" in any letter case as the first argument waits 3000 ms first. Always gives exit code 0.
int RestartHelperMain(int argc, char** argv);

// Polls the tick target, yielding the processor between tests.
void WaitTicks(std::int32_t msecs);
