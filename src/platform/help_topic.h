#pragma once

#include <string>

// The program's help page, a "pylfex5.html" in the program's folder.
std::string HelpFilePath(const std::string& progDir);

// Opens the help page at the topic's anchor ("#topic" and the number) with the desktop's browser.
// Returns false with the reason for the status bar when the page is missing or cannot be opened.
bool OpenHelpTopic(const std::string& helpFile, int topic, std::string& errText);
