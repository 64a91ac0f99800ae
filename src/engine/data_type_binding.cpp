/*
 * Binds a channel to the data type its row names, and turns its rate cells into a send interval.
 * SetDataType copies the type's format and text into the channel. By format, it then adds a line
 * ending to plain text, loads a text file through the load's shared file table, opens a binary
 * file, or splits an HTTP request into URLs and parameters. Each failure sets the format to dfNone
 * and tells why through the log.
 */
#include "engine/data_type_binding.h"

#include "engine/replaced_value.h"
#include "engine/text_file_table.h"
#include "helpers/general.h"
#include "helpers/table_text.h"
#include "netpack/buffered_file_stream.h"
#include "platform/code_page.h"

#include <QFileInfo>
#include <algorithm>

namespace {

// Gives the first type of exactly that name; the pointer stays valid only while the list is
// unchanged.
const TDataTypes* FindDataType(const TDataTypeList& dataTypes, const std::string& name)
{
    const auto found = std::find_if(dataTypes.begin(), dataTypes.end(), [&name](const TDataTypes& dataType) {
        return dataType.DataName == name;
    });
    return found != dataTypes.end() ? &*found : nullptr;
}

std::string AbsoluteFileName(const std::string& name, const std::string& progDir)
{
    // Only a name starting with '/' is taken as it stands; any other is joined to progDir.
    return (!name.empty() && name.front() == '/') ? name : WithTrailingBackslash(progDir) + name;
}

enum class FileCheck
{
    Missing,
    NotRegular,
    Regular
};

// Only regular files are read: a FIFO or a device named by mistake would block or never end.
FileCheck CheckDataFile(const std::string& name)
{
    const QFileInfo info(AnsiToQString(name));
    if (!info.exists()) {
        return FileCheck::Missing;
    }
    return info.isFile() ? FileCheck::Regular : FileCheck::NotRegular;
}

// Takes the data file's full name into the channel; false, with the channel unbound, when it is missing.
bool LocateDataFile(TChannelInfo& channel, const std::string& progDir, const TBindingLog& log,
                    FileCheck& check)
{
    // Reading starts at the file's start, and DataText now holds the full name, which the messages
    // and the opens after use.
    channel.TextLinePos = 0;
    channel.DataText = AbsoluteFileName(channel.DataText, progDir);
    check = CheckDataFile(channel.DataText);
    if (check == FileCheck::Missing) {
        channel.DataFormat = dfNone;
        log("Error: File Not Found - " + channel.DataText);
        return false;
    }
    return true;
}

void BindTextFile(TChannelInfo& channel, const std::string& head, const std::string& progDir,
                  TTextFileTable& textFiles, const TBindingLog& log)
{
    FileCheck check = FileCheck::Missing;
    if (!LocateDataFile(channel, progDir, log, check)) {
        return;
    }
    const std::string& name = channel.DataText;
    const TTextFileOpen opened = check == FileCheck::Regular ? textFiles.Open(name) : TTextFileOpen{};
    if (opened.Outcome == TTextFileOutcome::TooLarge) {
        channel.DataFormat = dfNone;
        log("Error: File Too Large (Limit " + IntToGroupedStr(MaxTextFileBytes) + " Bytes) - " + name);
        return;
    }
    if (opened.Outcome != TTextFileOutcome::Loaded) {
        channel.DataFormat = dfNone;
        log("Error: Failed to Load File - " + name);
        return;
    }
    // A file with fewer than MinTextFileLines lines is refused.
    if (!opened.Lines->HoldsLines(MinTextFileLines)) {
        channel.DataFormat = dfNone;
        log("Error: File Too Few Lines - " + name);
        return;
    }
    // The pointer is shared with the table, so every channel of this load that names the file uses
    // one copy.
    channel.TextLines = opened.Lines;
    log(head + "Text File: " + name);
}

void BindBinaryFile(TChannelInfo& channel, const std::string& head, const std::string& progDir,
                    const TBindingLog& log)
{
    FileCheck check = FileCheck::Missing;
    if (!LocateDataFile(channel, progDir, log, check)) {
        return;
    }
    const std::string& name = channel.DataText;
    std::int64_t size = -1;
    if (check == FileCheck::Regular) {
        try {
            channel.BinStream = std::make_unique<TBufferedFileStream>(name, TFileOpenMode::OpenRead);
            size = channel.BinStream->Size();
        } catch (const std::exception&) {
            // Dropped so that a stream whose size could not be read counts as failing to load.
            channel.BinStream.reset();
        }
    }
    if (!channel.BinStream) {
        channel.DataFormat = dfNone;
        log("Error: Failed to Load File - " + name);
        return;
    }
    // A file below MinBinaryFileBytes unbinds the channel, yet its stream is kept and rewound like
    // a bound one.
    if (size < MinBinaryFileBytes) {
        channel.DataFormat = dfNone;
        log("Error: File Too Small - " + name);
    } else {
        log(head + "Binary File: " + name);
    }
    channel.BinStream->Seek(0, TSeekOrigin::Beginning);
    channel.BinPosition = 0;
    channel.BinBlockSize = BinaryBlockBytes;
}

void BindHttp(TChannelInfo& channel, const std::string& head, const TBindingLog& log)
{
    // Only TCP client channels can send HTTP requests.
    if (channel.ChanType != ctTcpClient) {
        channel.DataFormat = dfNone;
        log("HTTP Requests Require TCP Client");
        return;
    }
    // These are only warnings: the channel stays bound on any port.
    if (channel.UseSsl && channel.NetRemPort != "443") {
        log("Warning, HTTPS Usually Uses Port 443");
    } else if (!channel.UseSsl && channel.NetRemPort != "80") {
        log("Warning, HTTP Usually Uses Port 80");
    }

    std::string urlPart = channel.DataText;
    channel.DataText.clear();
    const std::size_t question = urlPart.find('?');
    // POST and PUT take the text after the first '?' as parameters, cut to MaxHttpParamChars,
    // while GET keeps it in the URL. A '?' at position 0 splits nothing; "/a?x=1" as POST gives
    // URL "/a" and parameters "x=1".
    if (channel.DataFormat != dfHttpGet && question != std::string::npos && question >= 1) {
        channel.DataText = urlPart.substr(question + 1, MaxHttpParamChars);
        urlPart.resize(question);
    }
    const std::size_t bar = urlPart.find('|');
    // A '|' at position 0 leaves the whole text as one URL.
    if (bar != std::string::npos && bar >= 1) {
        SplitText(urlPart, "|", channel.HttpUrls);
    } else {
        channel.HttpUrls = {urlPart};
    }
    channel.HttpUrlCount = static_cast<std::int32_t>(channel.HttpUrls.size());
    // The session length becomes the URL count, replacing the row's lines per session.
    channel.LinesPerSession = channel.HttpUrlCount;
    channel.LinesPerTick = 1;
    channel.HttpMode = true;

    std::string message = head;
    for (std::size_t i = 0; i < channel.HttpUrls.size(); ++i) {
        message += "URL" + std::to_string(i + 1) + ": " + channel.HttpUrls[i];
    }
    log(message + ", Params: " + channel.DataText);
}

// Leading blanks skipped, digits read up to the first other character.
int LeadingNumber(const std::string& text)
{
    std::size_t i = text.find_first_not_of(' ');
    long long value = 0;
    // The loop stops once the value passes 1000, which keeps it well inside int: "123456" reads 1,
    // 12, 123, 1234 and stops at 1234. Blank or empty text gives 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value <= 1000; ++i) {
        value = value * 10 + (text[i] - '0');
    }
    return static_cast<int>(value);
}

} // namespace

void SetDataType(TChannelInfo& channel, const TDataTypeList& dataTypes, const std::string& progDir,
                 TTextFileTable& textFiles, const TBindingLog& log)
{
    // With no data types, the channel is left as it is, without a message.
    if (dataTypes.empty()) {
        return;
    }
    const TDataTypes* dataType = FindDataType(dataTypes, channel.DataTypeName);
    // An unknown name leaves the channel's format as it stood.
    if (dataType == nullptr) {
        log("Error: Data Type Not Found - " + channel.DataTypeName);
        return;
    }
    channel.DataFormat = dataType->DataFormat;
    channel.DataText = dataType->DataText;
    channel.HttpUrlCount = 0;
    const std::string head = channel.ChanDescr + ", " + channel.DataTypeName + ", ";

    // Empty text unbinds the channel, which then takes the default branch and its message.
    if (channel.DataText.empty()) {
        channel.DataFormat = dfNone;
    }
    switch (channel.DataFormat) {
    case dfSimpleText:
    case dfMaskedText: {
        log(head + "Data: " + channel.DataText);
        // A text that already ends in a control character, such as a line feed, gets no CRLF; UDP
        // channels never get one.
        const bool endsInControl = static_cast<unsigned char>(LastCharOf(channel.DataText)) < 32;
        if (channel.ChanType != ctUdpClient && !dataType->NoCRLF && !endsInControl) {
            channel.DataText += "\r\n";
        }
        break;
    }
    case dfTextFileOnce:
    case dfTextFileRepeat:
        BindTextFile(channel, head, progDir, textFiles, log);
        break;
    case dfBinaryFileOnce:
    case dfBinaryFileRepeat:
        BindBinaryFile(channel, head, progDir, log);
        break;
    case dfHttpGet:
    case dfHttpPost:
    case dfHttpPut:
        BindHttp(channel, head, log);
        break;
    default:
        channel.DataFormat = dfNone;
        log("Error: No Data Found");
        break;
    }
}

void SetHowOften(TChannelInfo& channel, const std::string& howOften, const std::string& oftenBy,
                 const TBindingLog& log)
{
    const int read = LeadingNumber(oftenBy);
    const bool countInRange = read >= MinOftenBy && read <= MaxOftenBy;
    // A count outside MinOftenBy to MaxOftenBy is taken as 1.
    const int count = countInRange ? read : 1;
    bool countUsed = true;
    // These defaults hold for an unknown rate name: one line a minute.
    channel.IntervalMs = 60000;
    channel.LinesPerTick = 1;
    if (howOften == HowOftenEachSecond) {
        channel.IntervalMs = 1000;
        // Each second sends count lines per 1000 ms tick; the minute and hour rates send one line
        // per tick, count times in the period.
        channel.LinesPerTick = count;
    } else if (howOften == HowOftenEachMinute) {
        // For example, a count of 4 gives 60000 / 4 = 15000 ms.
        channel.IntervalMs = 60000 / count;
    } else if (howOften == HowOftenEachHour) {
        channel.IntervalMs = 3600000 / count;
    } else if (howOften == HowOftenRandom) {
        channel.IntervalMs = 0;
        countUsed = false;
    } else {
        countUsed = false;
        log(ReplacedValueText("How Often", "\"" + howOften + "\"", "Not a Rate Name, Taken as",
                              "Once a Minute"));
    }
    // A bad count is told only for the rates that use it.
    if (countUsed && !countInRange) {
        log(ReplacedValueText("Often By", oftenBy,
                              "Not a Count from " + std::to_string(MinOftenBy) + " to " +
                                  std::to_string(MaxOftenBy) + ", Taken as",
                              std::to_string(count)));
    }
    // An interval of 0 stays random, and anything faster than once a second is raised to 1000 ms.
    // A minute count of 120, were it in range, would give 500 and then 1000.
    if (channel.IntervalMs != 0 && channel.IntervalMs < 1000) {
        channel.IntervalMs = 1000;
    }
}
