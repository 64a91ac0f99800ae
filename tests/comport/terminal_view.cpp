// termios2 shows any speed; its header clashes with <termios.h>, so this file stands alone.
#include "pty_pair.h"

#include <asm/termbits.h>
#include <stdexcept>
#include <sys/ioctl.h>

TTerminalView ViewTerminal(int farEndFd)
{
    // On the far end of a pseudo-terminal these requests read the terminal side's settings.
    termios2 tio{};
    if (::ioctl(farEndFd, TCGETS2, &tio) != 0) {
        throw std::runtime_error("TCGETS2 failed");
    }
    TTerminalView view;
    view.Echo = (tio.c_lflag & (ECHO | ECHONL)) != 0;
    view.Canonical = (tio.c_lflag & ICANON) != 0;
    view.Signals = (tio.c_lflag & ISIG) != 0;
    view.OutputProcessing = (tio.c_oflag & OPOST) != 0;
    view.InputTranslation = (tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP)) != 0;
    view.EightDataBits = (tio.c_cflag & CSIZE) == CS8;
    view.Parity = (tio.c_cflag & PARENB) != 0;
    view.TwoStopBits = (tio.c_cflag & CSTOPB) != 0;
    view.RtsCts = (tio.c_cflag & CRTSCTS) != 0;
    view.XonXoff = (tio.c_iflag & IXON) != 0 && (tio.c_iflag & IXOFF) != 0;
    view.StartChar = tio.c_cc[VSTART];
    view.StopChar = tio.c_cc[VSTOP];
    view.Speed = tio.c_ospeed;
    return view;
}
