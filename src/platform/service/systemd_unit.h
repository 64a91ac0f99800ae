#pragma once

#include <string>

// The longest a service's stop handler waits for the program's streams to stop.
inline constexpr int ServiceStopWaitSecs = 120;
// What systemd grants a stop before it kills the process: the handler's wait and the program's end.
inline constexpr int ServiceStopTimeoutSecs = ServiceStopWaitSecs + 15;
// Open files of many channels of 2000 client sessions each.
inline constexpr int ServiceOpenFileLimit = 524288;

struct TServiceDefinition
{
    std::string Name; // the unit is Name + ".service"
    std::string Description;
    std::string ProgramPath;    // absolute
    std::string StartArguments; // after the program's path
    std::string WorkingFolder;
};

// /etc/systemd/system, or the folder named by the environment variable PYLFEX5_UNIT_DIR (tests).
std::string UnitFolder();
std::string UnitFilePath(const std::string& serviceName);

// The unit's text: restarted 2 s after a failure, started with the system, stopped within
// ServiceStopTimeoutSecs. Empty when a path holds a character that a unit file cannot carry as it is.
std::string SystemdUnitText(const TServiceDefinition& service);
