#pragma once

#include <string>

// The program's help page, installed beside the program.
inline constexpr const char* HelpFileName = "pylfex5.html";
// The topic that the main window and the settings window open.
inline constexpr int HelpTopic = 61;

// Opens one topic of the help page (its anchor "topic" + the number) in the desktop's browser. False, with
// a text for the user, when the page is missing or no browser took it.
bool OpenHelpTopic(const std::string& helpFile, int topic, std::string& errorText);
