#pragma once

#include <QProcess>
#include <QStringList>
#include <cstdint>
#include <string>

// An "openssl s_server" or "openssl s_client" that a test runs on loopback; killed when it goes.
class OpensslPeer
{
public:
    // s_server on a free loopback port with the arguments given; ready once it accepts.
    static std::uint16_t FreePort();
    explicit OpensslPeer(const QStringList& arguments);
    ~OpensslPeer();
    OpensslPeer(const OpensslPeer&) = delete;
    OpensslPeer& operator=(const OpensslPeer&) = delete;

    // Waits, pumping events, until the output holds the text.
    bool waitForOutput(const std::string& text, int timeoutMs = 20000);
    std::string output();
    void write(const std::string& bytes);

private:
    QProcess process;
    std::string seen;
};
