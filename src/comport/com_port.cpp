/*
 * A serial port on a nonblocking descriptor. SetOpen opens the device, applies the line settings
 * and creates a read and a write notifier. WriteStr appends to m_outQueue, and WriteQueued drains
 * it while the device accepts bytes. ReadFromDevice fills m_inBuffer up to m_inSize, pausing reads
 * and holding flow once free room falls under the full level; ReadChar consumes bytes and resumes
 * below the resume level. m_unsent tracks line ends so ClearOutBuf can count lines that lost
 * bytes, and a write failure is stored until the next WriteStr.
 */
#include "comport/com_port.h"

#include "comport/com_port_error.h"
#include "comport/serial_device.h"
#include "helpers/general.h"
#include "platform/sysroot.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <limits>
#include <unistd.h>
#include <utility>

namespace {

// Deleted later: this may run inside a handler of the notifier's own signal.
void DropNotifier(QSocketNotifier*& notifier)
{
    // The member pointer itself becomes null, which ResumeReadingIfDrained checks so that a
    // dropped notifier is never re-enabled.
    if (notifier != nullptr) {
        notifier->setEnabled(false);
        notifier->deleteLater();
        notifier = nullptr;
    }
}

} // namespace

TComPort::TComPort(QObject* owner) : QObject(owner)
{
}

TComPort::~TComPort()
{
    // Closing discards queued output and releases the descriptor.
    SetOpen(false);
}

void TComPort::SetDeviceName(const std::string& name)
{
    if (name.size() > MaxDeviceNameLength) {
        throw EComPort("Serial port name longer than " + std::to_string(MaxDeviceNameLength) +
                       " characters: " + name);
    }
    m_deviceName = name;
}

std::string TComPort::DevicePath() const
{
    return SysrootPath("/dev/" + m_deviceName);
}

void TComPort::SetInSize(int bytes)
{
    if (bytes <= 0) {
        throw EComPort("Invalid receive buffer size " + std::to_string(bytes));
    }
    m_inSize = bytes;
}

void TComPort::SetOutSize(int bytes)
{
    if (bytes <= 0) {
        throw EComPort("Invalid send buffer size " + std::to_string(bytes));
    }
    m_outSize = bytes;
}

TBufferLevels TComPort::BufferLevels() const
{
    return EffectiveBufferLevels(m_inSize, m_bufferFull, m_bufferResume);
}

void TComPort::SetOpen(bool open)
{
    // Opening an open port or closing a closed one does nothing, so changed settings apply only
    // after a close and reopen.
    if (open == Open()) {
        return;
    }
    if (!open) {
        // Runs while m_fd is still valid, since ClearOutBuf does nothing on a closed port; it also
        // empties the driver's output before the close.
        ClearOutBuf();
        StopNotifiers();
        m_inBuffer.clear();
        m_inRead = 0;
        m_pendingWriteError.clear();
        m_flowHeld = false;
        CloseSerialDevice(m_fd);
        m_fd = -1;
        return;
    }
    if (m_deviceName.empty()) {
        throw EComPort("No serial port name set");
    }
    const std::string path = DevicePath();
    const int fd = OpenSerialDevice(path);
    // On a settings failure the new descriptor is closed before rethrowing, so m_fd stays -1 and
    // the port stays closed.
    try {
        ApplyLineSettings(fd, path, {.Baud = m_baud, .XonXoffFlow = m_swFlow == TSwFlowOptions::swfBoth});
    } catch (...) {
        CloseSerialDevice(fd);
        throw;
    }
    m_fd = fd;
    m_openPath = path;
    m_dtrOn = true; // opening raises both lines
    m_rtsOn = true;
    m_readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &TComPort::ReadFromDevice);
    m_writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
    // Starts off and is enabled by WriteQueued only while bytes remain queued.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &TComPort::WriteQueued);
}

void TComPort::StopNotifiers()
{
    DropNotifier(m_readNotifier);
    DropNotifier(m_writeNotifier);
}

void TComPort::SetDTR(bool on)
{
    if (Open()) {
        m_dtrOn = on;
        // m_dtrOn keeps the wanted state while the line stays low during a hold: with hwfUseDTR
        // set and flow held, SetDTR(true) stores true but drives the line off.
        SetLine(TModemLine::Dtr, on && !(m_flowHeld && (m_hwFlow & hwfUseDTR) != 0));
    }
}

void TComPort::SetRTS(bool on)
{
    if (Open()) {
        m_rtsOn = on;
        SetLine(TModemLine::Rts, on && !(m_flowHeld && (m_hwFlow & hwfUseRTS) != 0));
    }
}

void TComPort::SetLine(TModemLine line, bool on)
{
    if (m_modemLineOutput) {
        m_modemLineOutput(line, on);
    } else {
        SetModemLine(m_fd, m_openPath, line, on);
    }
}

// Tells the far end to stop sending while the receive buffer is full, and to go on once it has drained.
void TComPort::HoldReceiveFlow(bool hold)
{
    // Lines change only when the hold state changes; repeated calls from ReadFromDevice do
    // nothing.
    if (hold == m_flowHeld) {
        return;
    }
    m_flowHeld = hold;
    try {
        if ((m_hwFlow & hwfUseRTS) != 0) {
            SetLine(TModemLine::Rts, m_rtsOn && !hold);
        }
        if ((m_hwFlow & hwfUseDTR) != 0) {
            SetLine(TModemLine::Dtr, m_dtrOn && !hold);
        }
    } catch (const EComPort&) {
        // A device that refuses its modem lines has gone; its next read or write reports that.
    }
}

bool TComPort::DSR() const
{
    return Open() && ModemLineOn(m_fd, TModemLine::Dsr);
}

int TComPort::OutBufUsed() const
{
    if (!Open()) {
        return 0;
    }
    const auto queued = static_cast<long long>(m_outQueue.size()) + DriverOutQueue(m_fd);
    // Our queue plus the driver's count, clamped to the int range.
    return static_cast<int>(std::min<long long>(queued, std::numeric_limits<int>::max()));
}

int TComPort::OutBufFree() const
{
    // Never below 0, since the queued bytes can exceed OutSize.
    return std::max(0, m_outSize - OutBufUsed());
}

std::int64_t TComPort::ClearOutBuf()
{
    if (!Open()) {
        return 0;
    }
    // Taken before the flush, which would leave the driver reporting 0.
    const int driverHeld = DriverOutQueue(m_fd);
    m_outQueue.clear();
    m_writeNotifier->setEnabled(false);
    // What a driver holds without counting it could be dropped, but not told.
    if (driverHeld > 0) {
        DiscardDriverOutput(m_fd);
    }
    // Lines with any byte still in our queue or the driver's count as lost; then all counters
    // restart from zero.
    return m_unsent.Drop(static_cast<std::uint64_t>(driverHeld));
}

void TComPort::WriteStr(const std::string& bytes)
{
    if (!Open()) {
        throw EComPort("Serial port " + m_deviceName + " is not open");
    }
    // While an earlier failure is pending, the new bytes are not queued and the stored error is
    // raised instead.
    if (m_pendingWriteError.empty()) {
        // Forgets lines the driver has already finished sending before the new line is added.
        m_unsent.DriverHolds(static_cast<std::uint64_t>(DriverOutQueue(m_fd)));
        m_unsent.Written(bytes.size());
        m_outQueue += bytes;
        if (!m_writeNotifier->isEnabled()) {
            // With the notifier off the queue was empty, so writing starts now; otherwise the
            // notifier continues it.
            WriteQueued();
        }
    }
    if (!m_pendingWriteError.empty()) {
        throw EComPort(std::exchange(m_pendingWriteError, {}));
    }
}

void TComPort::WriteQueued()
{
    size_t written = 0;
    while (written < m_outQueue.size()) {
        const ssize_t count = ::write(m_fd, m_outQueue.data() + written, m_outQueue.size() - written);
        if (count > 0) {
            written += static_cast<size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            break; // the device takes no more now; the notifier calls again
        } else {
            // The whole queue is given up after a hard error; the error waits for the next
            // WriteStr.
            m_pendingWriteError = "Cannot write to " + m_openPath + " - " + LastErrorText();
            written = m_outQueue.size();
        }
    }
    m_outQueue.erase(0, written);
    // What a failed write gave up leaves the queue as handed bytes do, so that the lines after it keep
    // their place; the next WriteStr reports the failure.
    m_unsent.Handed(written);
    m_writeNotifier->setEnabled(!m_outQueue.empty());
}

void TComPort::ReadFromDevice()
{
    const int room = m_inSize - InBufUsed();
    if (room <= 0) {
        m_readNotifier->setEnabled(false);
        return;
    }
    // Removing the consumed prefix first keeps m_inBuffer no longer than m_inSize.
    m_inBuffer.erase(0, m_inRead);
    m_inRead = 0;
    const size_t kept = m_inBuffer.size();
    m_inBuffer.resize(kept + static_cast<size_t>(room));
    const ssize_t count = ::read(m_fd, m_inBuffer.data() + kept, static_cast<size_t>(room));
    // Saved at once, before the resize below.
    const int readError = errno;
    // Shrinks back to what was read; a failed read (count -1) leaves only the kept bytes.
    m_inBuffer.resize(kept + static_cast<size_t>(std::max<ssize_t>(count, 0)));
    if (count < 0 && (readError == EAGAIN || readError == EWOULDBLOCK || readError == EINTR)) {
        return;
    }
    if (count <= 0) {
        // The device hung up (a removed adapter, a closed far end): stop listening rather than spin.
        DropNotifier(m_readNotifier);
        return;
    }
    const int roomLeft = m_inSize - InBufUsed();
    // With size 4096 and full 512, a read leaving 400 bytes free pauses reading and holds flow;
    // roomLeft 0 covers a full level of 0.
    if (roomLeft == 0 || roomLeft < BufferLevels().Full) {
        m_readNotifier->setEnabled(false);
        HoldReceiveFlow(true);
    }
    // The signal carries a quint16, so counts above 65535 are sent as 65535.
    const int waiting = std::min(InBufUsed(), int{std::numeric_limits<quint16>::max()});
    emit OnTriggerAvail(this, static_cast<quint16>(waiting));
}

void TComPort::ResumeReadingIfDrained()
{
    // Only a paused notifier resumes, one dropped after a hang-up stays gone; with resume 368,
    // reading restarts once 368 or fewer bytes wait.
    if (m_readNotifier != nullptr && !m_readNotifier->isEnabled() && InBufUsed() <= BufferLevels().Resume) {
        m_readNotifier->setEnabled(true);
        HoldReceiveFlow(false);
    }
}

char TComPort::ReadChar()
{
    if (!Open()) {
        return '\0';
    }
    if (InBufUsed() == 0) {
        throw EComPort("No character waiting on " + m_openPath);
    }
    const char ch = m_inBuffer[m_inRead++];
    // A fully consumed buffer is emptied so the next read starts at offset 0.
    if (m_inRead == m_inBuffer.size()) {
        m_inBuffer.clear();
        m_inRead = 0;
    }
    ResumeReadingIfDrained();
    return ch;
}
