/*
 * Captures the three log events of a TIpStrmLog session into vectors so tests can check them after
 * the calls that raise them. The constructor installs lambdas bound to this recorder, and the
 * destructor sets all three back to null. The accessors flatten the recorded entries into plain
 * lists for whole-list comparisons. The two port helpers bind to port 0 and return, as a string,
 * the port the system chose.
 */
#pragma once

#include "ipstream/ip_strm_log.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <string>
#include <utility>
#include <vector>

// Records what a session reports through its three events.
struct SessionRecorder
{
    struct Message
    {
        int socnr = 0;
        TLogOption option = loProtSpecInfo;
        std::string text;
    };

    // The session must outlive the recorder, since the destructor writes to its callbacks;
    // fixtures declare the session member before the recorder so it is destroyed after.
    explicit SessionRecorder(TIpStrmLog& session) : session(session)
    {
        session.onLogRecvEvent = [this](TIpStrmLog*, int socnr, const std::string& line) {
            lines.emplace_back(socnr, line);
        };
        session.onLogProgEvent = [this](TIpStrmLog*, int socnr, TLogOption option, const std::string& text) {
            messages.push_back({socnr, option, text});
        };
        session.onLogChangeEvent = [this](TIpStrmLog*, int socnr, TStrmLogState state) {
            states.emplace_back(socnr, state);
        };
    }

    // A session outliving its recorder reports into the void.
    ~SessionRecorder()
    {
        session.onLogRecvEvent = nullptr;
        session.onLogProgEvent = nullptr;
        session.onLogChangeEvent = nullptr;
    }
    // A copy would share the session while the installed lambdas still point at the original, so
    // copying is forbidden.
    SessionRecorder(const SessionRecorder&) = delete;
    SessionRecorder& operator=(const SessionRecorder&) = delete;

    std::vector<std::string> lineTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& line : lines) {
            texts.push_back(line.second);
        }
        return texts;
    }
    std::vector<std::string> messageTexts() const
    {
        std::vector<std::string> texts;
        for (const Message& message : messages) {
            texts.push_back(message.text);
        }
        return texts;
    }
    // Compares whole texts for equality; a part of a message does not match.
    bool hasMessage(const std::string& text) const
    {
        for (const Message& message : messages) {
            if (message.text == text) {
                return true;
            }
        }
        return false;
    }
    std::vector<TStrmLogState> stateValues() const
    {
        std::vector<TStrmLogState> values;
        for (const auto& change : states) {
            values.push_back(change.second);
        }
        return values;
    }
    // Empties all three lists but leaves the callbacks installed, so recording goes on from an
    // empty state.
    void clear()
    {
        lines.clear();
        messages.clear();
        states.clear();
    }

    TIpStrmLog& session;
    std::vector<std::pair<int, std::string>> lines;
    std::vector<Message> messages;
    std::vector<std::pair<int, TStrmLogState>> states;
};

// A port the system just gave out and took back; free for the test to use at once.
inline std::string freeUdpPort(const QHostAddress& address = QHostAddress::LocalHost)
{
    QUdpSocket probe;
    // Port 0 lets the system pick a port; the probe closes when it goes out of scope on return,
    // which releases the port again.
    probe.bind(address, 0);
    return std::to_string(probe.localPort());
}

inline std::string freeTcpPort(const QHostAddress& address = QHostAddress::LocalHost)
{
    QTcpServer probe;
    probe.listen(address, 0);
    return std::to_string(probe.serverPort());
}
