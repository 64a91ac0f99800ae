/*
 * Holds a file's folder descriptor and its names. The names shown in messages are built by joining
 * the folder's name with the file's and cleaning the result.
 */
#include "platform/file_at.h"

#include "platform/code_page.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <utility>

// AT_FDCWD makes the *at calls resolve the path from the current folder.
TFileAt::TFileAt(std::string path) : folderFd_(AT_FDCWD), name_(std::move(path))
{
}

TFileAt::TFileAt(int folderFd, std::string folderName, std::string name)
    : folderFd_(folderFd), folderName_(std::move(folderName)), name_(std::move(name))
{
}

std::string TFileAt::NativeName() const
{
    return NativeFileName(name_).toStdString();
}

std::string TFileAt::ShownName() const
{
    // Example: folder "/data" and name "sub/../a.txt" show as "/data/a.txt".
    return folderName_.empty() ? name_ : QStringToAnsi(QDir::cleanPath(AnsiToQString(folderName_ + "/" + name_)));
}

std::string TFileAt::ShownFolder(const std::string& nativeFolder) const
{
    const std::string folder = QStringToAnsi(QFile::decodeName(QByteArray::fromStdString(nativeFolder)));
    if (folderName_.empty() || folder.starts_with('/')) {
        return folder;
    }
    return QStringToAnsi(QDir::cleanPath(AnsiToQString(folderName_ + "/" + folder)));
}

TFileAt TFileAt::Beside(std::string name) const
{
    TFileAt file = *this;
    file.name_ = std::move(name);
    return file;
}
