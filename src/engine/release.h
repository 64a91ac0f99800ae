#pragma once

// The program's name on its command line and in what it says on standard error.
inline constexpr const char* ProgramName = "pylfex5";
inline constexpr const char* AppTitle = "Pylfex5 Data Stream Generator";
// First line of the start-up report, the about window's banner and the service description.
inline constexpr const char* ReleaseBanner = "Pylfex5 Data Stream Generator - Release 5.2 - 25th July 2022";
