#pragma once

// Raises the soft limit of open files to the hard limit, as long-running network programs do: the usual
// soft limit of 1024 would cap a channel of many clients at about a thousand connections. Failure leaves
// the limit as it was.
void RaiseOpenFileLimit();

// Whether the process cannot open one more file now, because its limit (or the system's) is reached.
bool OpenFileLimitReached();
