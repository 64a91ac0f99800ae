#pragma once

class QWidget;
class TIniFile;

// A window's place in a section of the settings file: "Top", "Left", "Width" and "Height" in pixels. A
// missing place centres the window on the screen at its own size.
void ReadWindowPlace(const TIniFile& ini, const char* section, QWidget& window);
void WriteWindowPlace(TIniFile& ini, const char* section, const QWidget& window);
