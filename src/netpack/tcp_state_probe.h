#pragma once

#include <QtGlobal>

// A second descriptor of a TCP connection, so that the kernel's view of the connection can still be read
// after Qt has closed its own descriptor at the connection's end. Qt reports a peer's reset as an orderly
// close, and its read clears the pending error; the connection's state still tells the two apart.
class TTcpStateProbe
{
public:
    TTcpStateProbe() = default;
    ~TTcpStateProbe();
    TTcpStateProbe(const TTcpStateProbe&) = delete;
    TTcpStateProbe& operator=(const TTcpStateProbe&) = delete;

    void Watch(qintptr handle);
    // The peer reset the connection: it is closed although no orderly close of either side ended it.
    bool ResetByPeer() const;
    // Only once released does the connection end with Qt's descriptor.
    void Release();

private:
    int descriptor = -1;
};
