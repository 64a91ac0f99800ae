/*
 * Checks the serial-port enumeration against a FakeSerialMachine that builds device, sysfs and
 * udev data in a temporary tree. EnumSerialPorts fills a TSerialPorts list and returns how many
 * entries it holds. Entries are ordered first by the text of SerialPortSortKey and, among equal
 * keys, by PortNameBefore, which is also tested on its own. BuildPcWithAdapters gives the first
 * two tests the same machine, one asking only for ports in use and one also asking for ports found
 * by the device scan. Each enumeration test builds its own machine, so no test sees another's
 * devices.
 */
#include "fake_serial_machine.h"
#include "helpers/serial_port_order.h"
#include "helpers/serial_ports.h"

#include <gtest/gtest.h>

namespace {

// Keeps list order, so comparing the result with a vector checks both which ports were found and
// how they were sorted.
std::vector<std::string> PortNames(const TSerialPorts& ports)
{
    std::vector<std::string> names;
    for (const TSerialPort& port : ports) {
        names.push_back(port.PortName);
    }
    return names;
}

// Gives the first entry with that name, or null when there is none; the pointer refers into
// `ports` and holds only while the list is unchanged.
const TSerialPort* FindPort(const TSerialPorts& ports, const std::string& name)
{
    for (const TSerialPort& port : ports) {
        if (port.PortName == name) {
            return &port;
        }
    }
    return nullptr;
}

// A USB adapter with full udev data, a USB modem with only the device's own strings, a legacy port with a
// UART behind the serial core's port devices, a legacy port without a UART, and a console.
void BuildPcWithAdapters(FakeSerialMachine& machine)
{
    // The modalias sits on the USB interface device, while the tty hangs one level below it under
    // a usb-serial device; the test expects HardwareId to be this modalias without its trailing
    // newline.
    const std::string usbInterface = "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0";
    machine.AddDevice(usbInterface, "usb", "ftdi_sio");
    machine.AddFile("sys/devices/" + usbInterface + "/modalias",
                    "usb:v0403p6001d0600dc00dsc00dp00icFFiscFFipFFin00\n");
    machine.AddDevice(usbInterface + "/ttyUSB0", "usb-serial", "ftdi_sio");
    // The test expects Description and FriendlyName to come from ID_MODEL_FROM_DATABASE rather
    // than ID_MODEL, Manufacturer from ID_VENDOR_FROM_DATABASE, and Location from ID_PATH.
    machine.AddTty("ttyUSB0", usbInterface + "/ttyUSB0", "188:0", std::nullopt,
                   {"S:serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "E:ID_VENDOR=FTDI",
                    "E:ID_VENDOR_FROM_DATABASE=Future Technology Devices International, Ltd",
                    "E:ID_MODEL=FT232R_USB_UART", "E:ID_MODEL_ENC=FT232R\\x20USB\\x20UART",
                    "E:ID_MODEL_FROM_DATABASE=FT232 Serial (UART) IC",
                    "E:ID_PATH=pci-0000:00:14.0-usb-0:2:1.0"});

    const std::string modem = "pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0";
    machine.AddDevice(modem, "usb", "cdc_acm");
    // This tty is registered straight on the interface device and has no FROM_DATABASE model, so
    // its description comes from ID_MODEL_ENC; the 1100-character vendor value is expected to give
    // an empty Manufacturer.
    machine.AddTty("ttyACM0", modem, "166:0", std::nullopt,
                   {"E:ID_MODEL=Pico_W", "E:ID_MODEL_ENC=Pico\\x20W\\x20caf\\xc3\\xa9",
                    "E:ID_VENDOR_FROM_DATABASE=" + std::string(1100, 'v'),
                    "E:ID_PATH=pci-0000:00:14.0-usb-0:3:1.0"});

    // The tty sits two serial-base devices below the PNP device, yet the test expects Location and
    // HardwareId from the PNP device itself, so the enumeration has to walk up past the
    // serial-base levels.
    machine.AddDevice("pnp0/00:00", "pnp", "serial");
    machine.AddFile("sys/devices/pnp0/00:00/id", "PNP0501\n");
    machine.AddDevice("pnp0/00:00/00:00:0", "serial-base", "ctrl");
    machine.AddDevice("pnp0/00:00/00:00:0/00:00:0.0", "serial-base", "port");
    machine.AddTty("ttyS0", "pnp0/00:00/00:00:0/00:00:0.0", "4:64", 4);

    // Added with 0 as the last AddTty argument, this port is left out unless the caller asks for
    // all ports, and its HardwareId then comes from the modalias file.
    machine.AddDevice("platform/serial8250", "platform", "serial8250");
    machine.AddFile("sys/devices/platform/serial8250/modalias", "platform:serial8250\n");
    machine.AddTty("ttyS1", "platform/serial8250", "4:65", 0);

    // The console has no device path and is expected in neither result.
    machine.AddTty("tty1", "", "4:1");
}

TEST(EnumSerialPorts, PortsInUseNowCarryWhatSysfsAndUdevGive)
{
    FakeSerialMachine machine;
    BuildPcWithAdapters(machine);
    TSerialPorts ports;

    // Three ports: ttyS1 needs the include-all flag, and tty1 is never a serial port.
    EXPECT_EQ(EnumSerialPorts(ports, false), 3);

    // None of the names starts with "COM", so all keys are equal and the names decide: A, then S,
    // then U, compared without case.
    EXPECT_EQ(PortNames(ports), (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB0"}));
    const TSerialPort& usb = *FindPort(ports, "ttyUSB0");
    EXPECT_EQ(usb.SortKey, "xxx");
    EXPECT_EQ(usb.DeviceName, "ftdi_sio");
    EXPECT_EQ(usb.FriendlyName, "FT232 Serial (UART) IC (ttyUSB0)");
    EXPECT_EQ(usb.Description, "FT232 Serial (UART) IC");
    EXPECT_EQ(usb.Manufacturer, "Future Technology Devices International, Ltd");
    EXPECT_EQ(usb.HardwareId, "usb:v0403p6001d0600dc00dsc00dp00icFFiscFFipFFin00");
    EXPECT_EQ(usb.Location, "pci-0000:00:14.0-usb-0:2:1.0");
    EXPECT_EQ(usb.StatusText, "Flags=0000000A Problem=0");
    EXPECT_TRUE(usb.Active);

    // The device's own name, decoded into the program's code page; a value too long to read is empty.
    const TSerialPort& modem = *FindPort(ports, "ttyACM0");
    EXPECT_EQ(modem.DeviceName, "cdc_acm");
    EXPECT_EQ(modem.Description, "Pico W caf\xE9");
    EXPECT_EQ(modem.Manufacturer, "");

    // Without udev data the description read replaces the driver copied from the port map by nothing.
    const TSerialPort& legacy = *FindPort(ports, "ttyS0");
    EXPECT_EQ(legacy.DeviceName, "serial");
    EXPECT_EQ(legacy.Description, "");
    EXPECT_EQ(legacy.FriendlyName, "serial (ttyS0)");
    EXPECT_EQ(legacy.HardwareId, "PNP0501");
    EXPECT_EQ(legacy.Location, "pnp0/00:00");
    EXPECT_TRUE(legacy.Active);
}

// Uses the same machine as the test before, so the only difference in the result is the port that
// the include-all flag adds.
TEST(EnumSerialPorts, IncludeAllAddsLegacyPortsWithoutUartAsNotPresent)
{
    FakeSerialMachine machine;
    BuildPcWithAdapters(machine);
    TSerialPorts ports;

    EXPECT_EQ(EnumSerialPorts(ports, true), 4);

    // A new entry goes to its place by name among the entries with an equal key.
    EXPECT_EQ(PortNames(ports), (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS1", "ttyUSB0"}));
    const TSerialPort& absent = ports[2];
    EXPECT_EQ(absent.SortKey, "xxx");
    EXPECT_EQ(absent.DeviceName, "");
    EXPECT_EQ(absent.Description, "");
    // With no device name the friendly name is just a space and the port name in brackets.
    EXPECT_EQ(absent.FriendlyName, " (ttyS1)");
    EXPECT_EQ(absent.HardwareId, "platform:serial8250");
    EXPECT_EQ(absent.Location, "platform/serial8250");
    EXPECT_EQ(absent.StatusText, "Error=19");
    EXPECT_FALSE(absent.Active);
}

// Ten present ports and six absent ones go in, and 14 come back, so LPT1 and USB001 are the two
// names the scan passes over.
TEST(EnumSerialPorts, PortsAreOrderedByKeyThenByNameAndNumber)
{
    FakeSerialMachine machine;
    machine.AddDevice("platform/uarts", "platform", "uart_drv");
    int minor = 0;
    for (const char* name :
         {"ttyB", "COM999", "ttyS10", "ttya", "ttyS2", "COM3", "COM1000", "ttyUSB0", "COM12", "ttyS0"}) {
        // All ttys share one driver device, and each gets its own minor number so the dev numbers
        // stay distinct.
        machine.AddTty(name, "platform/uarts", "204:" + std::to_string(minor++), 4);
    }
    // Not present, so found only by the device scan: a key below every port, names among the present
    // ones, and names the scan passes over.
    for (const char* name : {"COM1", "ttyS3", "ttyS1", "ttyS11", "LPT1", "USB001"}) {
        machine.AddTty(name, "platform/uarts", "204:" + std::to_string(minor++), 0);
    }
    TSerialPorts ports;

    EXPECT_EQ(EnumSerialPorts(ports, true), 14);

    // The COM keys are "001", "003", "012", "1000" and "999", and compared as text that puts
    // COM1000 before COM999; every other name has the key "xxx" and so follows all of them,
    // ordered by PortNameBefore.
    EXPECT_EQ(PortNames(ports),
              (std::vector<std::string>{"COM1", "COM3", "COM12", "COM1000", "COM999", "ttya", "ttyB", "ttyS0",
                                        "ttyS1", "ttyS2", "ttyS3", "ttyS10", "ttyS11", "ttyUSB0"}));
    EXPECT_EQ(ports[0].SortKey, "001");
    EXPECT_FALSE(ports[0].Active);
    EXPECT_EQ(ports[3].SortKey, "1000");
}

// Each pair is checked both ways, so the order must be strict; the last check shows that a name is
// not before itself.
TEST(PortNameBefore, LettersWithoutCaseAndDigitsByValue)
{
    const struct
    {
        const char* first;
        const char* second;
    } ordered[] = {
        {"ttyS2", "ttyS10"},
        {"ttyS10", "ttyUSB0"},
        {"ttyS", "ttyS0"},
        {"ttya", "ttyB"},
        {"ttyS01", "ttyS1"},
        {"ttyS9x", "ttyS10a"},
        {"rfcomm1", "ttyS0"},
        {"ttyS007", "ttyS8"},
        {"ttyUSB99999999999999999999", "ttyUSB100000000000000000000"},
    };
    for (const auto& c : ordered) {
        SCOPED_TRACE(std::string(c.first) + " before " + c.second);
        EXPECT_TRUE(PortNameBefore(c.first, c.second));
        EXPECT_FALSE(PortNameBefore(c.second, c.first));
    }
    EXPECT_FALSE(PortNameBefore("ttyS1", "ttyS1"));
}

TEST(EnumSerialPorts, MachineWithoutSerialPortsGivesNone)
{
    FakeSerialMachine machine;
    machine.AddTty("tty1", "", "4:1");
    machine.AddTty("console", "", "5:1");
    // The list starts with two default entries to show that the enumeration clears it before
    // filling it.
    TSerialPorts ports(2);

    EXPECT_EQ(EnumSerialPorts(ports, true), 0);
    EXPECT_TRUE(ports.empty());

    // With the sysfs tree gone the enumeration still finds nothing and returns 0 rather than
    // failing.
    std::filesystem::remove_all(machine.Root() / "sys");
    EXPECT_EQ(EnumSerialPorts(ports, true), 0);
}

// The cases show the part after "COM" being padded on the left with zeros to three characters and
// cut to nine; "COMX" shows that the padding does not need digits, and "com1" shows that the
// prefix match is case-sensitive.
TEST(SerialPortSortKey, ComNamesSortByNumberAsTextOthersLast)
{
    const struct
    {
        const char* name;
        const char* key;
    } cases[] = {
        {"COM3", "003"},
        {"COM12", "012"},
        {"COM123", "123"},
        {"COM1234", "1234"},
        {"COM", ""},
        {"COMX", "00X"},
        {"COM1234567890", "123456789"},
        {"com1", "xxx"},
        {"ttyS0", "xxx"},
        {"", "xxx"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SerialPortSortKey(c.name), c.key) << c.name;
    }
}

} // namespace
