#pragma once

#include <string>

// A pseudo-terminal pair: the port under test opens the terminal side, the test holds the far end.
class PtyPair
{
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool IsOpen() const { return m_farEnd >= 0; }
    const std::string& TerminalPath() const { return m_terminalPath; } // "/dev/pts/N"
    std::string PortName() const;                                      // "pts/N", the name below /dev

    void Send(const std::string& bytes);
    // What the port has sent so far and the far end has not read yet; never waits.
    std::string Receive();
    // Pumps events until `count` bytes have arrived or the bound runs out.
    std::string ReceiveCount(size_t count, int timeoutMs = 10000);
    void HangUp();

    int FarEndFd() const { return m_farEnd; }

private:
    int m_farEnd = -1;
    int m_terminal = -1;
    std::string m_terminalPath;
};

// The terminal side's settings as the far end sees them.
struct TTerminalView
{
    bool Echo = true;
    bool Canonical = true;
    bool Signals = true;
    bool OutputProcessing = true;
    bool InputTranslation = true; // CR to NL, NL to CR, ignoring CR or stripping the eighth bit
    bool EightDataBits = false;
    bool Parity = true;
    bool TwoStopBits = true;
    bool RtsCts = false;
    bool XonXoff = false;
    int StartChar = 0;
    int StopChar = 0;
    unsigned Speed = 0;
};
TTerminalView ViewTerminal(int farEndFd);
