// The kernel's termios2 gives arbitrary speeds (56000, 128000, 256000 have no B constant); its header
// clashes with <termios.h>, so this file uses the kernel's definitions only.
#include "comport/serial_device.h"

#include "comport/com_port_error.h"
#include "helpers/general.h"

#include <array>
#include <asm/termbits.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace {

// Rates with a B constant; any other rate goes as BOTHER with the exact number in the speed
// fields.
constexpr std::array<std::pair<int, unsigned>, 30> StandardSpeeds{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
}};

unsigned SpeedCode(int baud)
{
    for (const auto& [rate, code] : StandardSpeeds) {
        if (rate == baud) {
            return code;
        }
    }
    // For example, 56000 is not in the table and gives BOTHER.
    return BOTHER;
}

[[noreturn]] void RaiseDeviceError(const std::string& what, const std::string& path)
{
    const std::string reason = LastErrorText(); // before anything else touches errno
    throw EComPort(what + " " + path + " - " + reason);
}

bool DeviceHasNoModemLines(int error)
{
    // Treated as a device without modem lines, such as a pseudo-terminal, rather than as a
    // failure.
    return error == ENOTTY || error == EINVAL;
}

int ModemBit(TModemLine line)
{
    switch (line) {
    case TModemLine::Dtr:
        return TIOCM_DTR;
    case TModemLine::Rts:
        return TIOCM_RTS;
    case TModemLine::Dsr:
        return TIOCM_DSR;
    }
    // A value outside the enum gives no bit, so the ioctl changes nothing.
    return 0;
}

} // namespace

int OpenSerialDevice(const std::string& path)
{
    // Nonblocking, so read and write return EAGAIN instead of waiting, which the notifier loops in
    // TComPort rely on.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        RaiseDeviceError("Cannot open", path);
    }
    return fd;
}

// The results of both calls are ignored; closing never raises.
void CloseSerialDevice(int fd)
{
    ::ioctl(fd, TCFLSH, TCIFLUSH);
    ::close(fd);
}

void ApplyLineSettings(int fd, const std::string& path, const TLineSettings& settings)
{
    if (settings.Baud <= 0) {
        throw EComPort("Invalid speed " + std::to_string(settings.Baud) + " for " + path);
    }
    // The current settings are read first so fields not changed below keep their values.
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        RaiseDeviceError("Cannot read the line settings of", path);
    }
    tio.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | PARMRK | INPCK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC |
                     IXON | IXANY | IXOFF | IMAXBEL | IUTF8);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &=
        ~(ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | IEXTEN | TOSTOP);
    // The old speed codes are cleared before the new one is set.
    tio.c_cflag &= ~(CBAUD | CIBAUD | CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    // CLOCAL makes the line ignore the modem status lines, so opening and reading do not depend on
    // them.
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    if (settings.XonXoffFlow) {
        tio.c_iflag |= IXON | IXOFF;
        tio.c_cc[VSTART] = 17;
        tio.c_cc[VSTOP] = 19;
    }
    // A read returns as soon as one byte is there, with no inter-byte timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    const unsigned speedCode = SpeedCode(settings.Baud);
    tio.c_cflag |= speedCode;
    // Both directions get the plain rate; for BOTHER the driver takes the speed from these
    // numbers.
    tio.c_ispeed = static_cast<speed_t>(settings.Baud);
    tio.c_ospeed = static_cast<speed_t>(settings.Baud);
    if (::ioctl(fd, TCSETS2, &tio) != 0) {
        RaiseDeviceError("Cannot set the line settings of", path);
    }
}

void SetModemLine(int fd, const std::string& path, TModemLine line, bool on)
{
    int bits = ModemBit(line);
    // TIOCMBIS sets the bit and TIOCMBIC clears it; a device without modem lines is not an error.
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0 && !DeviceHasNoModemLines(errno)) {
        RaiseDeviceError("Cannot set the modem lines of", path);
    }
}

bool ModemLineOn(int fd, TModemLine line)
{
    int bits = 0;
    // Any failure reads as off, so DSR never raises.
    if (::ioctl(fd, TIOCMGET, &bits) != 0) {
        return false;
    }
    return (bits & ModemBit(line)) != 0;
}

int DriverOutQueue(int fd)
{
    int count = 0;
    // A failed ioctl counts as an empty driver queue.
    if (::ioctl(fd, TIOCOUTQ, &count) != 0) {
        return 0;
    }
    return count;
}

void DiscardDriverOutput(int fd)
{
    ::ioctl(fd, TCFLSH, TCOFLUSH);
}
