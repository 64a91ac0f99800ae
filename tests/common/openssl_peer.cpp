/*
 * Starts openssl with its output channels merged and gathers all that it prints into seen. Tests
 * can poll that text or write input to the process.
 */
#include "openssl_peer.h"

#include "wait_until.h"

#include <QTcpServer>

std::uint16_t OpensslPeer::FreePort()
{
    // The probe server closes when it goes out of scope, which frees the port again for openssl.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

OpensslPeer::OpensslPeer(const QStringList& arguments)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    process.waitForStarted(10000);
}

OpensslPeer::~OpensslPeer()
{
    process.kill();
    process.waitForFinished(5000);
}

std::string OpensslPeer::output()
{
    // Appends only the new bytes, so each call returns everything printed so far.
    seen += process.readAll().toStdString();
    return seen;
}

bool OpensslPeer::waitForOutput(const std::string& text, int timeoutMs)
{
    return waitUntil([&] { return output().find(text) != std::string::npos; }, timeoutMs);
}

void OpensslPeer::write(const std::string& bytes)
{
    process.write(bytes.data(), static_cast<qint64>(bytes.size()));
}
