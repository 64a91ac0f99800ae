#pragma once

#include "engine/channel_info.h"

#include <cstddef>
#include <functional>
#include <string>

// Limits of the data a channel is bound to.
inline constexpr std::size_t MinTextFileLines = 10;
inline constexpr std::int64_t MinBinaryFileBytes = 1000;
inline constexpr std::int32_t BinaryBlockBytes = 100;
inline constexpr std::size_t MaxHttpParamChars = 999;

class TTextFileTable;

// Receives one binding message; the caller logs it with the channel's name in front.
using TBindingLog = std::function<void(const std::string& message)>;

// Binds the channel to its data type by name: copies format and text, prepares what the format needs
// (CR LF, file lines, the open binary file, HTTP URLs and parameters) and logs what it bound or why not.
// A failed binding leaves DataFormat at 0. Relative file names are taken from progDir. A text file comes
// from textFiles, the table of the files the load has read, so that channels naming one file share it.
void SetDataType(TChannelInfo& channel, const TDataTypeList& dataTypes, const std::string& progDir,
                 TTextFileTable& textFiles, const TBindingLog& log);

// The "Often By" counts a rate takes; any other count is taken as 1.
inline constexpr int MinOftenBy = 1;
inline constexpr int MaxOftenBy = 60;

// Turns the "How Often" name and "Often By" count into IntervalMs and LinesPerTick. A name that is none of
// the four rates gives one line a minute, and a count out of range 1; `log` says so when the rate uses it.
void SetHowOften(TChannelInfo& channel, const std::string& howOften, const std::string& oftenBy,
                 const TBindingLog& log);
