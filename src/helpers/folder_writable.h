#pragma once

#include <string>

// Whether Dir is an absolute folder that exists, or can be created with its parents (it then stays), and
// in which a file can be created and written: a test file "T" + 7 digits + ".tmp", made under a name that
// no file has and removed again; a file of that form that is there already stays. On failure ErrText tells why: "No Path or Drive Specified",
// "(path) " and the system's error when the folder cannot be made, the system's error alone when the test
// file cannot be created, "(write) " and the system's error when it cannot be written.
bool TestFolderWritable(const std::string& Dir, std::string& ErrText);
