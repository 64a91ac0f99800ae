#pragma once

#include "comport/buffer_levels.h"
#include "comport/serial_device.h"
#include "comport/unsent_lines.h"

#include <QObject>
#include <QtGlobal>
#include <functional>
#include <string>

class QSocketNotifier;

// Receive flow control by the modem lines: the port itself lowers the chosen lines while its receive
// buffer is full and raises them again once it has drained. Sending never waits for CTS.
enum THwFlowOption : unsigned
{
    hwfUseDTR = 1u << 0,
    hwfUseRTS = 1u << 1,
};
using THwFlowOptions = unsigned;

enum class TSwFlowOptions
{
    swfNone,
    swfBoth, // XON/XOFF (17 and 19) both ways
};

// One serial port, 8 data bits, no parity, one stop bit, in raw mode. Everything runs on the thread that
// owns the object: writes go into a queue that a notifier drains whenever the device can take more, and
// received characters are gathered into the receive buffer and announced by OnTriggerAvail.
// The settings take effect at the next open. Failures raise EComPort.
class TComPort : public QObject
{
    Q_OBJECT

public:
    explicit TComPort(QObject* owner = nullptr);
    ~TComPort() override;

    static constexpr int MaxDeviceNameLength = 32;

    // The device is "/dev/" + the name, under PYLFEX5_SYSROOT when that is set.
    void SetDeviceName(const std::string& name);
    const std::string& DeviceName() const { return m_deviceName; }
    std::string DevicePath() const;

    void SetBaud(int baud) { m_baud = baud; }
    int Baud() const { return m_baud; }
    void SetInSize(int bytes);
    int InSize() const { return m_inSize; }
    void SetOutSize(int bytes);
    int OutSize() const { return m_outSize; }
    void SetBufferFull(int bytes) { m_bufferFull = bytes; }
    void SetBufferResume(int bytes) { m_bufferResume = bytes; }
    // The levels in force, after the corrections of EffectiveBufferLevels.
    TBufferLevels BufferLevels() const;
    void SetHWFlowOptions(THwFlowOptions options) { m_hwFlow = options; }
    THwFlowOptions HWFlowOptions() const { return m_hwFlow; }
    void SetSWFlowOptions(TSwFlowOptions options) { m_swFlow = options; }
    TSwFlowOptions SWFlowOptions() const { return m_swFlow; }

    void SetTag(int tag) { m_tag = tag; }
    int Tag() const { return m_tag; }

    // Opening raises when the device is missing or is no terminal; closing drops unsent bytes as
    // ClearOutBuf does.
    void SetOpen(bool open);
    bool Open() const { return m_fd >= 0; }

    // Nothing happens on a closed port. While receive flow control holds a line low, the line takes the
    // set state when the hold ends.
    void SetDTR(bool on);
    void SetRTS(bool on);
    // Where modem line changes go; tests put their own here, since a pseudo-terminal has no modem lines.
    using TModemLineOutput = std::function<void(TModemLine line, bool on)>;
    void SetModemLineOutput(TModemLineOutput output) { m_modemLineOutput = std::move(output); }
    // False on a closed port and on a device without modem lines; never raises.
    bool DSR() const;

    // Bytes waiting to be sent (our queue and the driver's), and what is left of OutSize.
    int OutBufUsed() const;
    int OutBufFree() const;
    // Drops every byte not yet sent and gives the lines that lost bytes with it. A driver that holds bytes
    // without counting them (a pseudo-terminal) keeps them: they still reach the far end.
    std::int64_t ClearOutBuf();

    // Queues the bytes, one line, and returns at once. Raises on a closed port, and reports here a write
    // failure of earlier queued bytes.
    void WriteStr(const std::string& bytes);

    // The next received character. A closed port gives the character 0; an empty receive buffer raises.
    char ReadChar();
    int InBufUsed() const { return static_cast<int>(m_inBuffer.size() - m_inRead); }

signals:
    // count: the characters waiting in the receive buffer.
    void OnTriggerAvail(TComPort* port, quint16 count);

private:
    void ReadFromDevice();
    void WriteQueued();
    void ResumeReadingIfDrained();
    void StopNotifiers();
    void SetLine(TModemLine line, bool on);
    void HoldReceiveFlow(bool hold);

    std::string m_deviceName;
    int m_baud = 9600;
    int m_inSize = 4096;
    int m_outSize = 4096;
    int m_bufferFull = 0;
    int m_bufferResume = 0;
    THwFlowOptions m_hwFlow = 0;
    TSwFlowOptions m_swFlow = TSwFlowOptions::swfNone;
    int m_tag = 0;
    TModemLineOutput m_modemLineOutput;
    bool m_dtrOn = false;
    bool m_rtsOn = false;
    bool m_flowHeld = false;

    int m_fd = -1;
    std::string m_openPath;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    std::string m_inBuffer;
    size_t m_inRead = 0;
    std::string m_outQueue;
    TUnsentLines m_unsent;
    std::string m_pendingWriteError;
};
