/*
 * Carries out control switches one after another by writing or removing the unit file and calling
 * systemctl. TServiceControlRun keeps the definition, the unit name and the unit file path for the
 * whole run. Each step returns an empty text on success, else a message. CarryOutServiceControls
 * stops at the first message with exit code 1.
 */
#include "platform/service/service_control.h"

#include "platform/service/systemctl.h"
#include "platform/whole_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

// Readable by all, writable by the owner alone.
constexpr mode_t UnitFileMode = 0644;

// What failed on the file, with the system's reason for the last call's failure.
std::string FileError(const char* what, const std::string& path)
{
    // errno is taken first, before building the text makes other calls.
    const int code = errno;
    return std::string(what) + " " + path + " - " + std::strerror(code) + " [" + std::to_string(code) + "]";
}

class TServiceControlRun
{
public:
    // For the name "gen" the unit is "gen.service" and its file lies in UnitFolder.
    TServiceControlRun(const TServiceDefinition& service, std::ostream& out)
        : service_(service), unit_(service.Name + ".service"), unitPath_(UnitFilePath(service.Name)),
          out_(out)
    {
    }

    // Each returns an empty text on success, else why it failed.
    std::string Carry(TServiceControl control)
    {
        switch (control) {
        case TServiceControl::Install:
            return Install();
        case TServiceControl::Reinstall:
            return Reinstall();
        case TServiceControl::Uninstall:
            return Uninstall();
        case TServiceControl::Start:
            return Control("start", "started");
        case TServiceControl::Stop:
            return Control("stop", "stopped");
        case TServiceControl::Restart:
            return Control("restart", "restarted");
        case TServiceControl::Pause:
            return "Cannot pause " + service_.Name + ": a systemd service has no pause; stop it with -stop";
        case TServiceControl::Continue:
            return "Cannot continue " + service_.Name +
                   ": a systemd service has no pause; start it with -start";
        }
        // Reached only for a value outside the enumeration, which counts as success.
        return {};
    }

private:
    std::string Install()
    {
        const std::string text = SystemdUnitText(service_);
        if (text.empty()) {
            return "Cannot install " + service_.Name +
                   ": its path holds a character a systemd unit cannot carry: " + service_.ProgramPath;
        }
        // A unit is read by systemd, never half written.
        std::string error =
            WriteWholeFile(unitPath_, text, {TFilePlacement::Replace, UnitFileMode, std::nullopt}) ==
                    TFileWriteResult::Written
                ? std::string()
                : FileError("cannot write", unitPath_);
        // Each later step runs only while error is still empty, so the first failure is the one
        // reported.
        error = error.empty() ? CallSystemctl({"daemon-reload"}) : error;
        error = error.empty() ? CallSystemctl({"enable", unit_}) : error;
        if (!error.empty()) {
            return "Cannot install " + service_.Name + ": " + error;
        }
        out_ << service_.Name << " installed and enabled: " << unitPath_ << "\n";
        return {};
    }

    std::string Reinstall()
    {
        // Only an existing unit is uninstalled, so reinstalling a service that was never installed
        // just installs it; a failed uninstall skips the install.
        const std::string error = ::access(unitPath_.c_str(), F_OK) == 0 ? Uninstall() : std::string();
        return error.empty() ? Install() : error;
    }

    std::string Uninstall()
    {
        // A missing unit file is an error here, unlike in Reinstall.
        if (::access(unitPath_.c_str(), F_OK) != 0) {
            return "Cannot uninstall " + service_.Name + ": it is not installed (no " + unitPath_ + ")";
        }
        // The service is stopped before it is disabled and its file removed; daemon-reload then
        // makes systemd drop the removed unit.
        std::string error = CallSystemctl({"stop", unit_});
        error = error.empty() ? CallSystemctl({"disable", unit_}) : error;
        if (error.empty() && ::unlink(unitPath_.c_str()) != 0) {
            error = FileError("cannot remove", unitPath_);
        }
        error = error.empty() ? CallSystemctl({"daemon-reload"}) : error;
        if (!error.empty()) {
            return "Cannot uninstall " + service_.Name + ": " + error;
        }
        out_ << service_.Name << " stopped, disabled and removed: " << unitPath_ << "\n";
        return {};
    }

    std::string Control(const char* command, const char* done)
    {
        // command is start, stop or restart, given to systemctl with the unit name.
        const std::string error = CallSystemctl({command, unit_});
        if (!error.empty()) {
            return "Cannot " + std::string(command) + " " + service_.Name + ": " + error;
        }
        out_ << service_.Name << " " << done << "\n";
        return {};
    }

    const TServiceDefinition& service_;
    const std::string unit_;
    const std::string unitPath_;
    std::ostream& out_;
};

} // namespace

int CarryOutServiceControls(const std::vector<TServiceControl>& controls, const TServiceDefinition& service,
                            std::ostream& out, std::ostream& err)
{
    // One run object serves every control, so all steps share the unit name and path.
    TServiceControlRun run(service, out);
    // Controls run as given: with "-uninstall -install", a failed uninstall means nothing more
    // runs.
    for (const TServiceControl control : controls) {
        const std::string error = run.Carry(control);
        if (!error.empty()) {
            err << error << "\n";
            return 1;
        }
    }
    return 0;
}
