/*
 * Holds a folder open as a descriptor, so files in it stay reachable after its path changes, and
 * names it for messages. Name prefers the path the kernel reports through /proc/self/fd, checked
 * to lead back to the same folder, over the name it was opened with. NameWithin maps a path onto a
 * name relative to the folder.
 */
#include "platform/held_folder.h"

#include "platform/code_page.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString CleanName(const std::string& name)
{
    return QDir::cleanPath(AnsiToQString(name));
}

} // namespace

THeldFolder::THeldFolder(const std::string& name)
{
    Open(AT_FDCWD, name);
}

THeldFolder::THeldFolder(const THeldFolder& parent, const std::string& name)
{
    Open(parent.Fd(), name);
    if (!name.starts_with('/')) {
        // A relative name is joined to the parent's current name. An absolute one stays as given,
        // since openat then ignores the parent.
        openedName_ = QStringToAnsi(CleanName(parent.Name() + "/" + name));
    }
}

void THeldFolder::Open(int parentFd, const std::string& name)
{
    openedName_ = name;
    fd_.Reset(::openat(parentFd, NativeFileName(name).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    openError_ = fd_.IsOpen() ? 0 : errno;
}

std::string THeldFolder::Name() const
{
    if (!fd_.IsOpen()) {
        return openedName_;
    }
    char target[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd_.Get());
    const ssize_t size = ::readlink(link.c_str(), target, sizeof target);
    // A result that fills the buffer may be cut short and is not used; readlink adds no
    // terminating zero.
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof target) {
        return openedName_;
    }
    target[size] = '\0';
    // Taken only when it leads to the folder from here: a folder removed, or reached in another mount
    // namespace, has a name the system gives that leads elsewhere or nowhere.
    struct stat held = {};
    struct stat named = {};
    if (::fstat(fd_.Get(), &held) != 0 || ::stat(target, &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
        return openedName_;
    }
    return QStringToAnsi(QFile::decodeName(QByteArray(target, static_cast<qsizetype>(size))));
}

TFileAt THeldFolder::File(const std::string& name) const
{
    return TFileAt(fd_.Get(), Name(), name);
}

std::optional<std::string> THeldFolder::NameWithin(const std::string& path) const
{
    const QString wanted = CleanName(path);
    for (const std::string& folderName : {openedName_, Name()}) {
        const QString folder = CleanName(folderName);
        if (wanted == folder) {
            return ".";
        }
        // The trailing slash keeps "/srv/database" from counting as within "/srv/data". Within it,
        // "/srv/data/logs/a" gives "logs/a".
        const QString prefix = folder.endsWith('/') ? folder : folder + '/';
        if (wanted.startsWith(prefix)) {
            return QStringToAnsi(wanted.mid(prefix.size()));
        }
    }
    return std::nullopt;
}
