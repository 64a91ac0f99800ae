#pragma once

#include "helpers/date_time_format.h"
#include "netpack/tick_triggers.h"
#include "platform/held_folder.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class QPlainTextEdit;
class TBufferedFileStream;

// Kinds of information log line: no time stamp, "dd-mmm-yyyy hh:nn:ss", or the locale's long time.
enum TLogKind : std::int32_t
{
    lkPlain = 0,
    lkDateTime = 1,
    lkLongTime = 2,
};

// One log line: optional stamp and blank, optional prefix, the message, CR LF. Unknown kinds are plain.
std::string FormatInfoLogLine(std::int32_t kind, const std::string& prefix, const std::string& message,
                              TDateTime stamp);

// The information log: lines go at once to the daily file (when enabled) and into a pending text that
// FlushInfoLog moves into the memo, one block at a time. AddInfoLog and CloseInfoLog may be called from
// the service thread while the main thread logs; the memo is only touched on its own thread.
class TInfoLog
{
public:
    static constexpr std::int32_t InfoLogMax = 200000;

    // memo may be null (no window); in service mode the memo is not fed.
    TInfoLog(QPlainTextEdit* memo, bool serviceMode);
    ~TInfoLog();
    TInfoLog(const TInfoLog&) = delete;
    TInfoLog& operator=(const TInfoLog&) = delete;

    // Where the failures that only the memo would show go as well, one line each, when nobody sees the
    // memo (no display, or the service); -1 for nowhere.
    void EchoFailuresTo(int fd) { failureEcho_ = fd; }
    // From now on the memo is not fed: its window is going away with its display.
    void DetachMemo();

    // The log-file option and folder, as the settings were read. The log folder is found here, once for
    // each reading of the settings: in the folder the run holds when it is named within workingFolder,
    // else by its name as it leads now. The open file is closed, so that the next line goes to the file
    // they name.
    void SetFileOptions(bool enabled, const std::string& folder, const THeldFolder* workingFolder = nullptr);
    bool FileEnabled() const;
    // The name of the file opened last.
    std::string LogFileName() const;
    // Opens the day's file now, as the next line would, so that its name is known before that line.
    void OpenFile(TDateTime now);

    void AddInfoLog(const std::string& prefix, std::int32_t kind, const std::string& message, TDateTime now);
    // True when lines were added since the last move into the memo.
    bool DisplayDue() const;
    void FlushInfoLog();
    // Writes out the lines that wait in the file's buffer.
    void WriteOutFile();
    void CloseInfoLog();

    std::int32_t MemoLen() const { return memoLen_; }

private:
    void OpenLocked(TDateTime now);
    bool OpenInfoLogFile(const std::string& dayName, const std::string& header, std::string& errorText,
                         TDateTime now);
    void AddPendingLocked(const std::string& line);
    void AddFailureLocked(const std::string& line);
    void EchoFailure(const std::string& text) const;
    void CloseLocked();
    void AddToMemoDirectly(const std::string& line);
    void MoveIntoMemo(const std::string& pending);

    QPlainTextEdit* memo_ = nullptr;
    const bool serviceMode_ = false;
    int failureEcho_ = -1;

    mutable std::mutex mutex_; // guards everything below but memoLen_, which the memo's thread owns
    bool fileEnabled_ = false;
    THeldFolder logFolder_;
    std::string logFileName_;
    std::unique_ptr<TBufferedFileStream> logFileStream_;
    std::string pendingLog_;
    TTickTrigger logDisplayTrg_ = TriggerDisabled;

    std::int32_t memoLen_ = 0;
};
