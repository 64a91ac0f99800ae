/*
 * Takes a non-blocking exclusive flock on the descriptor a THeldFolder already holds, and turns
 * the outcome into Held, InUse or Failed, with a refusal text that names the folder as it was
 * opened.
 */
#include "engine/working_folder_lock.h"

#include "helpers/general.h"

#include <cerrno>
#include <sys/file.h>

TFolderHold HoldWorkingFolder(const THeldFolder& folder, std::string& refusal)
{
    refusal.clear();
    const std::string cannotBeHeld = "the working folder " + folder.OpenedName() + " cannot be held: ";
    if (!folder.IsOpen()) {
        errno = folder.OpenError();
        refusal = cannotBeHeld + LastErrorText();
        return TFolderHold::Failed;
    }
    int result = 0;
    // A signal that interrupts flock is retried, so EINTR is never reported as a failure to hold
    // the folder.
    do {
        result = ::flock(folder.Fd(), LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return TFolderHold::Held;
    }
    if (errno == EWOULDBLOCK) {
        refusal = "the working folder " + folder.OpenedName() + " is in use by another generator";
        return TFolderHold::InUse;
    }
    refusal = cannotBeHeld + LastErrorText();
    return TFolderHold::Failed;
}
