#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

// What a log line is about, and (loDestEvent) where lines go. The two protocol values are fixed: the
// session component reports its errors as 11 and its information as 12.
enum TLogOption : std::uint8_t
{
    loDestEvent = 0,
    loWsockErr = 4,
    loWsockInfo = 5,
    loSslErr = 7,
    loSslInfo = 8,
    loProtSpecErr = 11,
    loProtSpecInfo = 12
};

class TLogOptions
{
public:
    TLogOptions() = default;
    TLogOptions(std::initializer_list<TLogOption> options)
    {
        for (TLogOption option : options) {
            bits |= bit(option);
        }
    }
    bool Contains(TLogOption option) const { return (bits & bit(option)) != 0; }

private:
    static std::uint32_t bit(TLogOption option) { return std::uint32_t{1} << option; }
    std::uint32_t bits = 0;
};

// Collects the pack's own log lines. A line goes to OnLogEvent when its option and loDestEvent are
// both among LogOptions; the sender is the pack object the line is about.
class TNetLogger : public QObject
{
    Q_OBJECT

public:
    using TLogEvent = std::function<void(QObject* sender, TLogOption option, const std::string& line)>;

    explicit TNetLogger(QObject* owner = nullptr) : QObject(owner) {}

    bool Logging(TLogOption option) const
    {
        return LogOptions.Contains(loDestEvent) && LogOptions.Contains(option) && OnLogEvent;
    }
    void DoLogMsg(QObject* sender, TLogOption option, const std::string& line) const
    {
        if (Logging(option)) {
            OnLogEvent(sender, option, line);
        }
    }

    TLogOptions LogOptions;
    TLogEvent OnLogEvent;
};
