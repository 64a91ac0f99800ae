#pragma once

#include <string>

// A file as the system's *at calls reach it: a name within a folder held open by its descriptor, found in
// that folder however the folder's path leads meanwhile; or a path as it stands (from the current folder
// when it is relative). Names are the program's 8-bit text.
class TFileAt
{
public:
    // A path as it stands. Not explicit: any file name the program has is such a path.
    TFileAt(std::string path);
    TFileAt(const char* path) : TFileAt(std::string(path)) {}
    // A name within the folder open as folderFd, which messages name folderName.
    TFileAt(int folderFd, std::string folderName, std::string name);

    int FolderFd() const { return folderFd_; }
    const std::string& Name() const { return name_; }
    // The name for the system's calls, in the file system's encoding.
    std::string NativeName() const;
    // How messages name the file.
    std::string ShownName() const;
    // How messages name a folder of the file system's encoding given as the *at calls take it (relative to
    // FolderFd, or absolute).
    std::string ShownFolder(const std::string& nativeFolder) const;
    // Another file reached the same way, by its own name.
    TFileAt Beside(std::string name) const;

private:
    int folderFd_;
    std::string folderName_; // empty for a path as it stands
    std::string name_;
};
