/*
 * Opens a pseudo-terminal pair so a test can act as the device at the far end of a port. The port
 * opens the terminal side by path, and the test talks through the far end. The far end is switched
 * to non-blocking, so `Receive` returns only what is already buffered, and `ReceiveCount` keeps
 * polling it through `waitUntil`. `HangUp` closes just the far end. The terminal side stays open
 * until destruction, so the port's side keeps a valid descriptor after a hangup.
 */
#include "pty_pair.h"

#include "wait_until.h"

#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <unistd.h>

PtyPair::PtyPair()
{
    char name[128] = {};
    if (::openpty(&m_farEnd, &m_terminal, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    m_terminalPath = name;
    ::fcntl(m_farEnd, F_SETFL, ::fcntl(m_farEnd, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    HangUp();
    if (m_terminal >= 0) {
        ::close(m_terminal);
    }
}

std::string PtyPair::PortName() const
{
    return m_terminalPath.substr(std::string("/dev/").size());
}

void PtyPair::Send(const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t count = ::write(m_farEnd, bytes.data() + sent, bytes.size() - sent);
        if (count <= 0) {
            throw std::runtime_error("far end write failed");
        }
        sent += static_cast<size_t>(count);
    }
}

std::string PtyPair::Receive()
{
    std::string received;
    char chunk[4096];
    ssize_t count = 0;
    // Stops at the first read that returns 0 or -1. On the non-blocking far end this includes
    // EAGAIN when nothing is buffered, so an empty string means nothing was waiting, not that the
    // port closed.
    while ((count = ::read(m_farEnd, chunk, sizeof chunk)) > 0) {
        received.append(chunk, static_cast<size_t>(count));
    }
    return received;
}

std::string PtyPair::ReceiveCount(size_t count, int timeoutMs)
{
    std::string received;
    waitUntil(
        [&] {
            received += Receive();
            return received.size() >= count;
        },
        timeoutMs);
    return received;
}

void PtyPair::HangUp()
{
    if (m_farEnd >= 0) {
        ::close(m_farEnd);
        m_farEnd = -1;
    }
}
