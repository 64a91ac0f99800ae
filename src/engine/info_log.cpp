#include "engine/info_log.h"

#include "engine/log_file_open.h"
#include "helpers/general.h"
#include "netpack/buffered_file_stream.h"
#include "platform/code_page.h"
#include "platform/write_all.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <cerrno>
#include <optional>
#include <unistd.h>

namespace {

const char* const LogFileNameFormat = "\"pylfex-\"yyyy\"-\"mm\"-\"dd\".txt\"";
constexpr std::size_t LogFileBufferBytes = 16384;
constexpr std::int32_t MemoCutMargin = 20000;
constexpr std::int32_t MemoMinKeep = 2000;

// A log folder named within the working folder is the run's own, found in the folder the run holds.
THeldFolder OpenLogFolder(const std::string& folder, const THeldFolder* workingFolder)
{
    const std::string name = WithTrailingBackslash(folder);
    if (workingFolder != nullptr && workingFolder->IsOpen()) {
        if (const std::optional<std::string> within = workingFolder->NameWithin(name)) {
            return THeldFolder(*workingFolder, *within);
        }
    }
    return THeldFolder(name);
}

std::string WithoutFinalLineEnd(const std::string& text)
{
    return text.ends_with("\r\n") ? text.substr(0, text.size() - 2) : text;
}

// The memo holds lines; the log holds 8-bit text with CR LF between lines.
QString ToMemoText(const std::string& text)
{
    return AnsiToQString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Every line of the memo's text ends in CR LF, the last one included.
std::string FromMemoText(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    QString withCrLf = text + QStringLiteral("\n");
    return QStringToAnsi(withCrLf.replace(QStringLiteral("\n"), QStringLiteral("\r\n")));
}

// The text's tail of at most `limit` characters, from a line start; a single line longer than that is cut
// to its last `limit` characters. A flood of received lines thus never makes the memo hold megabytes.
std::string LastLinesWithin(const std::string& text, std::int32_t limit)
{
    const auto size = static_cast<std::int32_t>(text.size());
    if (size <= limit) {
        return text;
    }
    const std::size_t from = static_cast<std::size_t>(size - limit);
    const std::size_t lineEnd = text.find('\n', from - 1);
    return lineEnd + 1 < text.size() ? text.substr(lineEnd + 1) : text.substr(from);
}

} // namespace

std::string FormatInfoLogLine(std::int32_t kind, const std::string& prefix, const std::string& message,
                              TDateTime stamp)
{
    std::string line;
    if (kind == lkDateTime) {
        line = DateTimeLongText(stamp) + " ";
    } else if (kind == lkLongTime) {
        line = FormatDateTime(FormatSettings().LongTimeFormat, stamp) + " ";
    }
    return line + prefix + message + "\r\n";
}

TInfoLog::TInfoLog(QPlainTextEdit* memo, bool serviceMode) : memo_(memo), serviceMode_(serviceMode)
{
}

TInfoLog::~TInfoLog()
{
    CloseInfoLog();
}

void TInfoLog::DetachMemo()
{
    const std::lock_guard lock(mutex_);
    memo_ = nullptr;
}

void TInfoLog::SetFileOptions(bool enabled, const std::string& folder, const THeldFolder* workingFolder)
{
    // Kept until the settings are read again: a link on the way that is turned meanwhile does not split
    // the run's log over two folders.
    THeldFolder logFolder = enabled ? OpenLogFolder(folder, workingFolder) : THeldFolder();
    const std::lock_guard lock(mutex_);
    CloseLocked();
    fileEnabled_ = enabled;
    logFolder_ = std::move(logFolder);
}

bool TInfoLog::FileEnabled() const
{
    const std::lock_guard lock(mutex_);
    return fileEnabled_;
}

std::string TInfoLog::LogFileName() const
{
    const std::lock_guard lock(mutex_);
    return logFileName_;
}

void TInfoLog::AddInfoLog(const std::string& prefix, std::int32_t kind, const std::string& message,
                          TDateTime now)
{
    const std::string line = FormatInfoLogLine(kind, prefix, message, now);
    const std::lock_guard lock(mutex_);
    OpenLocked(now);
    if (logFileStream_) {
        try {
            logFileStream_->Write(line);
        } catch (const std::exception&) {
            CloseLocked(); // the next line opens the file again
        }
    }
    AddPendingLocked(line);
}

void TInfoLog::OpenFile(TDateTime now)
{
    const std::lock_guard lock(mutex_);
    OpenLocked(now);
}

void TInfoLog::OpenLocked(TDateTime now)
{
    if (!fileEnabled_ || logFileStream_) {
        return;
    }
    const std::string dayName = FormatDateTime(LogFileNameFormat, now);
    logFileName_ = WithTrailingBackslash(logFolder_.Name()) + dayName;
    const std::string header = "Pylfex5 Information Log: Created at " + DateTimeLongText(now) + "\r\n";
    std::string errorText;
    if (!OpenInfoLogFile(dayName, header, errorText, now)) {
        fileEnabled_ = false;
        const std::string failure = "Failed to Open Info Log File: " + logFileName_ + " - " + errorText;
        AddToMemoDirectly(failure);
        EchoFailure(failure);
    }
}

bool TInfoLog::OpenInfoLogFile(const std::string& dayName, const std::string& header, std::string& errorText,
                               TDateTime now)
{
    errorText.clear();
    if (logFileStream_) {
        return true;
    }
    TLogFileOpening opening;
    if (logFolder_.IsOpen()) {
        opening = OpenLogFile(logFolder_.Fd(), dayName, header);
    } else {
        errno = logFolder_.OpenError();
        opening.FailedCreating = true;
        opening.ErrorText = LastErrorText();
    }
    if (!opening.File.IsOpen()) {
        errorText = opening.ErrorText;
        const char* const step = opening.FailedCreating ? "Unexpected Exception Creating File: "
                                                        : "Unexpected Exception Opening File: ";
        AddFailureLocked(FormatInfoLogLine(lkLongTime, "", step + logFileName_ + " - " + errorText, now));
        return false;
    }
    // Opened to append: writers that share the log folder never write over each other's lines.
    logFileStream_ = std::make_unique<TBufferedFileStream>(std::move(opening.File), logFileName_,
                                                           TFileOpenMode::OpenAppend, LogFileBufferBytes);
    return true;
}

void TInfoLog::AddPendingLocked(const std::string& line)
{
    pendingLog_ += line;
    logDisplayTrg_ = TriggerImmediate;
}

void TInfoLog::AddFailureLocked(const std::string& line)
{
    AddPendingLocked(line);
    EchoFailure(WithoutFinalLineEnd(line));
}

// A failure to open the file reaches only the memo, so it goes where someone can read it as well.
void TInfoLog::EchoFailure(const std::string& text) const
{
    if (failureEcho_ >= 0) {
        WriteAll(failureEcho_, text + "\n");
    }
}

void TInfoLog::AddToMemoDirectly(const std::string& line)
{
    if (memo_ == nullptr) {
        return;
    }
    // Queued when the service thread logs: widgets belong to the main thread.
    QMetaObject::invokeMethod(memo_,
                              [memo = memo_, text = ToMemoText(line)] { memo->appendPlainText(text); });
}

bool TInfoLog::DisplayDue() const
{
    const std::lock_guard lock(mutex_);
    return TriggerReached(logDisplayTrg_);
}

void TInfoLog::FlushInfoLog()
{
    std::string pending;
    {
        const std::lock_guard lock(mutex_);
        logDisplayTrg_ = TriggerDisabled;
        pending.swap(pendingLog_);
    }
    if (serviceMode_ || memo_ == nullptr || pending.empty()) {
        return;
    }
    try {
        MoveIntoMemo(pending);
    } catch (const std::exception&) {
        memo_->clear();
        memoLen_ = 0;
    }
}

void TInfoLog::MoveIntoMemo(const std::string& pending)
{
    const auto pendingLen = static_cast<std::int32_t>(pending.size());
    if (memoLen_ + pendingLen < InfoLogMax) {
        memo_->appendPlainText(ToMemoText(WithoutFinalLineEnd(pending)));
        memoLen_ += pendingLen - 2;
    } else {
        // Cut the memo's head at a line start so that the memo stays under the limit.
        const std::int32_t keepFrom = InfoLogMax - pendingLen - MemoCutMargin;
        std::string text;
        if (keepFrom > MemoMinKeep) {
            const std::string whole = FromMemoText(memo_->toPlainText());
            std::string tail = whole.size() >= static_cast<std::size_t>(keepFrom - 1)
                                   ? whole.substr(static_cast<std::size_t>(keepFrom - 1))
                                   : std::string();
            const std::size_t cr = tail.find('\r');
            if (cr != std::string::npos) {
                tail.erase(0, cr); // the CR stays, so the memo begins with an empty line
                memoLen_ = pendingLen + static_cast<std::int32_t>(tail.size()) - 1;
            } else {
                memoLen_ = pendingLen + static_cast<std::int32_t>(tail.size());
            }
            text = tail + pending;
        } else {
            text = LastLinesWithin(pending, InfoLogMax);
            memoLen_ = static_cast<std::int32_t>(text.size());
        }
        memo_->setPlainText(ToMemoText(WithoutFinalLineEnd(text)));
    }
    QScrollBar* scrollBar = memo_->verticalScrollBar();
    scrollBar->setValue(scrollBar->maximum());
}

void TInfoLog::WriteOutFile()
{
    const std::lock_guard lock(mutex_);
    if (!logFileStream_) {
        return;
    }
    try {
        logFileStream_->Flush();
    } catch (const std::exception&) {
        CloseLocked(); // as a failed write: the next line opens the file again
    }
}

void TInfoLog::CloseInfoLog()
{
    const std::lock_guard lock(mutex_);
    CloseLocked();
}

void TInfoLog::CloseLocked()
{
    // The stream writes out its buffer when freed and ignores a failure there.
    logFileStream_.reset();
}
