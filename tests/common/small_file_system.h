#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

// A memory file system of a few kilobytes that the test can fill up: a disk that is really full. It is
// mounted in a mount namespace of a child process of the test's own, so that nothing of the machine's
// mounts changes, and reached by the test and the programs it runs through that child's root in /proc.
// Mounting needs root (a mount namespace of its own) or a user namespace; where neither can be had,
// Mount() says why. The file system goes with the child when the fixture ends, or the test process.
class TSmallFileSystem
{
public:
    TSmallFileSystem() = default;
    ~TSmallFileSystem() { Unmount(); }
    TSmallFileSystem(const TSmallFileSystem&) = delete;
    TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

    // Mounts it with room for the given kilobytes; an empty text, else what failed.
    std::string Mount(int kilobytes)
    {
        if (!folder_.isValid()) {
            return "no folder to mount on";
        }
        const std::string mountPoint = QDir(folder_.path()).canonicalPath().toStdString();
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
        const std::string uidMap = "0 " + std::to_string(::getuid()) + " 1";
        const std::string gidMap = "0 " + std::to_string(::getgid()) + " 1";
        int ready[2];
        int hold[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) {
            return "no pipe: " + std::string(std::strerror(errno));
        }
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) {
            return "cannot fork: " + std::string(std::strerror(errno));
        }
        if (pid_ == 0) {
            // The child of a process with threads: system calls only, on what was made before the fork.
            ::close(ready[0]);
            ::close(hold[1]);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            int error = ::getppid() == parent ? 0 : ESRCH;
            if (error == 0 && ::unshare(CLONE_NEWNS) != 0 &&
                (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !WriteProc("/proc/self/setgroups", "deny") ||
                 !WriteProc("/proc/self/uid_map", uidMap.c_str()) ||
                 !WriteProc("/proc/self/gid_map", gidMap.c_str()))) {
                error = errno;
            }
            // Private first: nothing mounted here may reach the machine's own mounts.
            if (error == 0 && (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                               ::mount("small", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0)) {
                error = errno;
            }
            [[maybe_unused]] const ssize_t told = ::write(ready[1], &error, sizeof error);
            char c = 0;
            while (error == 0 && ::read(hold[0], &c, 1) < 0 && errno == EINTR) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        hold_ = hold[1];
        int error = -1;
        const ssize_t told = ::read(ready[0], &error, sizeof error);
        ::close(ready[0]);
        if (told != static_cast<ssize_t>(sizeof error) || error != 0) {
            Unmount();
            return "cannot mount a memory file system in a mount namespace of the test's own (root, or a "
                   "user namespace, is needed): " +
                   std::string(told == static_cast<ssize_t>(sizeof error) ? std::strerror(error) : "no word");
        }
        path_ = "/proc/" + std::to_string(pid_) + "/root" + mountPoint;
        return {};
    }

    // The folder on it, as the test and its programs reach it.
    const std::string& Path() const { return path_; }

    // Fills what room is left with one file; an empty text when the file system is full now.
    std::string Fill() const
    {
        QFile filler(QString::fromStdString(path_ + "/FILLER"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            return "cannot make the filler: " + filler.errorString().toStdString();
        }
        const QByteArray block(4096, '\0');
        while (filler.write(block) > 0) {
        }
        QFile probe(QString::fromStdString(path_ + "/probe"));
        const bool full =
            probe.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && probe.write("x", 1) != 1;
        probe.remove();
        return full ? std::string() : "the file system still takes bytes";
    }

private:
    static bool WriteProc(const char* file, const char* text)
    {
        const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
        const bool written =
            fd >= 0 && ::write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
        if (fd >= 0) {
            ::close(fd);
        }
        return written;
    }

    void Unmount()
    {
        if (hold_ >= 0) {
            ::close(hold_);
            hold_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
        path_.clear();
    }

    QTemporaryDir folder_;
    pid_t pid_ = -1;
    int hold_ = -1;
    std::string path_;
};
