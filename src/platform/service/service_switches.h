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
    // REMOTE, COMPUTER and PATH (with or without ":" and a value), as given: the forms that act on another
    // computer's service, which this system does not build.
    QStringList Remote;
    // Every other argument, as given: no switch of the framework.
    QStringList Unknown;
};

// The switches of the arguments after the program's own name.
TServiceSwitches ParseServiceSwitches(const QStringList& arguments);

// The exit code of a command line that is refused.
inline constexpr int CommandLineRefusedExitCode = 2;

// Empty when the command line holds only the framework's switches; otherwise the message for standard
// error: a remote form is refused as not built, any other argument gets a short usage.
std::string CommandLineRefusal(const TServiceSwitches& switches, const std::string& programName);

// True when the process runs as the service: "debug" without "install", "reinstall" or "uninstall", or
// "startedbyscm:" with the service's start identifier in any case.
bool IsServiceRun(const TServiceSwitches& switches, const std::string& startIdentifier);
bool IsServiceRun(const QStringList& arguments, const std::string& startIdentifier);
