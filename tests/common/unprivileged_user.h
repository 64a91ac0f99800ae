#pragma once

#include <dirent.h>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// File modes bind root only in part: it reads and writes files whatever their mode. A check of them runs
// in a process of its own (a death test's child) as a user they bind: root makes the folder and what
// lies in it nobody's and becomes nobody; any other user is bound already and stays itself.
// An empty text, else what failed.
inline std::string BecomeUnprivileged(const std::string& folder)
{
    if (::geteuid() != 0) {
        return {};
    }
    constexpr uid_t Nobody = 65534;
    constexpr gid_t NoGroup = 65534;
    if (::chown(folder.c_str(), Nobody, NoGroup) != 0) {
        return "cannot hand the folder over";
    }
    if (DIR* entries = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(entries)) {
            ::lchown((folder + "/" + entry->d_name).c_str(), Nobody, NoGroup);
        }
        ::closedir(entries);
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(NoGroup) != 0 || ::setuid(Nobody) != 0) {
        return "cannot become nobody";
    }
    return {};
}
