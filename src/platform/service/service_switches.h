#pragma once

#include <QStringList>
#include <optional>
#include <string>
#include <vector>

// What the service framework does for a switch of the command line.
enum class TServiceControl
{
    Install,
    Reinstall,
    Uninstall,
    Start,
    Stop,
    Pause,
    Restart,
    Continue,
};

// The framework's switches of one command line; each begins with "-" or "/" and matches in any case.
struct TServiceSwitches
{
    std::vector<TServiceControl> Controls; // in the order given
    bool Debug = false;
    std::optional<QString> StartedByScm; // the value after "startedbyscm:"
};

// The switches of the arguments after the program's own name; arguments that are no switch are skipped.
TServiceSwitches ParseServiceSwitches(const QStringList& arguments);

// True when the process runs as the service: "debug" without "install", "reinstall" or "uninstall", or
// "startedbyscm:" with the service's start identifier in any case.
bool IsServiceRun(const TServiceSwitches& switches, const std::string& startIdentifier);
bool IsServiceRun(const QStringList& arguments, const std::string& startIdentifier);
