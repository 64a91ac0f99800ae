#pragma once

#include <string>
#include <vector>

// "systemctl", or the program named by the environment variable PYLFEX5_SYSTEMCTL (a stand-in for tests).
std::string SystemctlPath();

// Runs systemctl with the arguments, long enough for a stop of the service; its messages go to our
// standard error. An empty text when it succeeded, else what failed.
std::string CallSystemctl(const std::vector<std::string>& arguments);

// Whether the system itself is going down: systemd then reports its state as "stopping". False when
// systemctl cannot tell within a few seconds.
bool SystemGoingDown();
