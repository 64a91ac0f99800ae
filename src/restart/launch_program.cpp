/*
 * Starts a program detached, through posix_spawn. A holder object owns the spawn attributes and
 * file actions, PrepareSpawn fills them with a new session, /dev/null streams and an optional
 * working folder, and LaunchProgram spawns with the current environment, keeping the process id
 * only on success.
 */
#include "restart/launch_program.h"

#include <fcntl.h>
#include <spawn.h>

extern char** environ;

namespace {

// Owns the attribute and file-action objects that posix_spawn reads.
class TSpawnSetup
{
public:
    TSpawnSetup()
    {
        posix_spawnattr_init(&Attributes);
        posix_spawn_file_actions_init(&Actions);
    }
    ~TSpawnSetup()
    {
        posix_spawn_file_actions_destroy(&Actions);
        posix_spawnattr_destroy(&Attributes);
    }
    TSpawnSetup(const TSpawnSetup&) = delete;
    TSpawnSetup& operator=(const TSpawnSetup&) = delete;

    posix_spawnattr_t Attributes{};
    posix_spawn_file_actions_t Actions{};
};

// Returns false at the first setup call that fails, so a spawn is never tried on a half-built
// setup.
bool PrepareSpawn(TSpawnSetup& setup, const std::string& workFolder)
{
    if (posix_spawnattr_setflags(&setup.Attributes, POSIX_SPAWN_SETSID) != 0) {
        return false;
    }
    for (const int stream : {0, 1, 2}) {
        // Stream 0, standard input, is opened read-only; streams 1 and 2 are opened write-only.
        const int mode = stream == 0 ? O_RDONLY : O_WRONLY;
        if (posix_spawn_file_actions_addopen(&setup.Actions, stream, "/dev/null", mode, 0) != 0) {
            return false;
        }
    }
    // An empty folder queues no change, so the child starts in this process's current folder.
    return workFolder.empty() ||
           posix_spawn_file_actions_addchdir_np(&setup.Actions, workFolder.c_str()) == 0;
}

} // namespace

void LaunchProgram(const std::string& programPath, const std::string& workFolder,
                   TProcessInformation& procInfo)
{
    procInfo = {};
    TSpawnSetup setup;
    if (!PrepareSpawn(setup, workFolder)) {
        return;
    }
    // argv needs non-const char*, so the path is copied into a string whose buffer can be handed
    // out; the path is argv[0] and no other argument follows it.
    std::string argument0 = programPath;
    char* argv[] = {argument0.data(), nullptr};
    pid_t processId = 0;
    if (posix_spawn(&processId, programPath.c_str(), &setup.Actions, &setup.Attributes, argv, environ) == 0) {
        procInfo.ProcessId = processId;
    }
}
