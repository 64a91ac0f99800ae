#pragma once

#include "generator_figures.h"

#include <optional>
#include <string>

// Runs loggen (Debian syslog-ng-core) with the same workload against a counting server of its own and
// measures it from /proc over a steady window that begins settleSecs after every connection is up.
// Nothing when loggen cannot be run or never connects; failure then says why.
std::optional<TGeneratorFigures> MeasureLoggen(int clients, int ratePerClient, int lineSize, double settleSecs,
                                               double windowSecs, std::string& failure);
