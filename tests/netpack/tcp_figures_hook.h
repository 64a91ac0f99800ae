#pragma once

#include <functional>

// Runs the task once, right after the program's next read of a TCP connection's figures (the bytes the
// peer acknowledged, or those it has not), before the answer of that read is used: so a test can make
// something happen between two reads that the code makes one after the other.
void AfterNextTcpFiguresRead(std::function<void()> task);
