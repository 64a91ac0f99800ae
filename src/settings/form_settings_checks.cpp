/*
 * Checks each cell text a user commits in the data-type, network and serial grids before the grid
 * keeps it. Each grid's EditAccept handler first marks the form changed and refuses text that
 * holds reserved table bytes, then applies the rule of the edited column. A refusal beeps, shows a
 * status message and sets the caller's accept flag to false. Some network cells also rewrite a
 * linked cell in the same row: the local address sets the family, an "any" family sets the local
 * address, and an HTTP data type sets the protocol.
 */
#include "settings/form_settings.h"

#include "helpers/channel_names.h"
#include "helpers/general.h"
#include "netpack/net_address.h"
#include "platform/code_page.h"
#include "platform/text_trim.h"
#include "settings/grid_model.h"
#include "settings/settings_columns.h"
#include "settings/settings_grid.h"

#include <QStatusBar>

namespace {

// Converts the ANSI text to a QString so that it can be compared with the column's QString
// choices, ignoring case. An empty list accepts nothing.
bool InList(const QStringList& list, const std::string& value)
{
    return list.contains(AnsiToQString(value), Qt::CaseInsensitive);
}

// Compares the whole text with the name, ignoring case. The view's size is passed, so the name
// needs no terminator.
bool SameName(const std::string& value, std::string_view name)
{
    return AnsiToQString(value).compare(QLatin1String(name.data(), static_cast<qsizetype>(name.size())),
                                        Qt::CaseInsensitive) == 0;
}

// The family an address asks for: the two "any" addresses their own, a text that is no address "Any".
std::string_view FamilyOfAddress(const std::string& address)
{
    // These two texts are tested before IsIpAddress so that they map to the "any" families,
    // whatever IsIpAddress would report for them.
    if (address == "0.0.0.0") {
        return FamilyNames[sfAnyIPv4];
    }
    if (address == "::") {
        return FamilyNames[sfAnyIPv6];
    }
    // The family is read only when IsIpAddress succeeds. A text it rejects, such as a host name,
    // maps to the Any name.
    TSocketFamily family = sfAny;
    return IsIpAddress(address, &family) ? FamilyNames[family] : FamilyNames[sfAny];
}

bool PortInRange(const std::string& value)
{
    const std::int32_t port = TextToInt(value);
    // For example, "1" and "65535" pass, while "0" and "65536" fail; the local-port check allows
    // "0" by itself.
    return port >= 1 && port <= 65535;
}

// The message for a remote address that the row's family does not take, or nullptr.
const char* RemoteAddressFault(const std::string& family, const std::string& address)
{
    // The rules run in order. Any family except Any needs a literal address, IPv6 families refuse
    // IPv4, and IPv4 families refuse IPv6. With family Any, a host name passes all three tests and
    // nullptr comes back. Family names are matched ignoring case, so a family cell typed in other
    // letters still matches.
    const bool ipv4 = IsIPv4Address(address);
    const bool ipv6 = IsIPv6Address(address);
    if (!SameName(family, FamilyNames[sfAny]) && !ipv4 && !ipv6) {
        return "Invalid Remote IP Address (or set Family Any)";
    }
    if ((SameName(family, FamilyNames[sfIPv6]) || SameName(family, FamilyNames[sfAnyIPv6])) && ipv4) {
        return "Remote IP Address must be IPv6 (or set Family Any)";
    }
    if ((SameName(family, FamilyNames[sfIPv4]) || SameName(family, FamilyNames[sfAnyIPv4])) && ipv6) {
        return "Remote IP Address must be IPv4 (or set Family Any)";
    }
    return nullptr;
}

// The bytes that the table text keeps for its own use: TAB and RS cut cells and rows, and the
// four upper bytes (Windows-1252 "‹ › « »") stand for CR, LF, TAB and RS in the stored form. Blanks and
// control characters at either end of a cell are not stored, so only the text between them counts.
constexpr std::string_view ReservedBytes("\x09\x1e\x8b\x9b\xab\xbb", 6);
constexpr const char* ReservedMessage =
    "Invalid Character, \x8b \x9b \xab \xbb and Tab Are Reserved for the Settings File";

} // namespace

// Returns true only when it has refused, so that callers skip their column checks. The ends are
// trimmed first: "abc\t" passes because the trailing TAB is not stored, but "a\tb" is refused.
bool TFormSettings::RefuseReserved(const std::string& value, bool& accept)
{
    if (TrimBlanksAndControls(value).find_first_of(ReservedBytes) == std::string::npos) {
        return false;
    }
    Refuse(accept, ReservedMessage);
    return true;
}

// Only sets accept to false and never back to true, so once a check has refused, later code in the
// same handler sees false.
void TFormSettings::Refuse(bool& accept, const char* message)
{
    Beep();
    ShowStatus(message);
    accept = false;
}

void TFormSettings::GridDataTypeEditAccept(int column, int, const std::string& value, bool& accept)
{
    // Marks the form changed before any check, so even a refused edit counts as a change.
    Changed();
    // Clears an earlier refusal message so that it is not left showing after a good edit.
    ShowStatus("");
    if (RefuseReserved(value, accept)) {
        return;
    }
    const TGridModel* model = GridDataType->Model();
    // Only the format column has a rule here; other data-type cells take any text without reserved
    // bytes.
    if (column == NxDataFormat && !InList(model->Column(NxDataFormat).choices, value)) {
        Refuse(accept, "Invalid Format, Must Be from List");
    }
}

void TFormSettings::GridNetworkEditAccept(int column, int row, const std::string& value, bool& accept)
{
    Changed();
    ShowStatus("");
    if (RefuseReserved(value, accept)) {
        return;
    }
    TGridModel* model = GridNetwork->Model();
    // Captures accept by reference and only clears it, so a valid value leaves the caller's flag
    // as it was.
    const auto refuseUnless = [&](bool valid, const char* message) {
        if (!valid) {
            Refuse(accept, message);
        }
    };
    switch (column) {
    case NxNetProto:
        refuseUnless(InList(model->Column(column).choices, value), "Invalid Protocol, Must Be from List");
        break;
    case NxNetLocalIP:
        refuseUnless(InList(model->Column(column).choices, value), "Invalid Local IP Address, Must Be from List");
        model->SetCell(NxNetFamily, row, std::string(FamilyOfAddress(value)));
        break;
    case NxNetLocalPort:
        // "0" means no local port and is tested first, because PortInRange rejects 0.
        refuseUnless(value == "0" || PortInRange(value), "Port Must Be Between 1 and 65535, or 0 for None");
        break;
    case NxNetFamily:
        refuseUnless(InList(model->Column(column).choices, value), "Invalid Socket Family, Must Be from List");
        // Tests accept so that a refused family leaves the local address alone. This is the
        // reverse of the local-address case: an "any" family writes its any-address.
        if (accept && value == FamilyNames[sfAnyIPv4]) {
            model->SetCell(NxNetLocalIP, row, "0.0.0.0");
        } else if (accept && value == FamilyNames[sfAnyIPv6]) {
            model->SetCell(NxNetLocalIP, row, "::");
        }
        break;
    case NxNetSsl:
        // Refuses only when SSL is being set to exactly "True" and the row's protocol cell has no
        // case-sensitive "TCP" in it. Any other value passes.
        refuseUnless(value != "True" || model->Cell(NxNetProto, row).find("TCP") != std::string::npos,
                     "SSL Only Supported for TCP/IP");
        break;
    case NxNetRemIP:
        // Checked against the family cell the row holds now, since the edit changes only the
        // address.
        if (const char* fault = RemoteAddressFault(model->Cell(NxNetFamily, row), value)) {
            Refuse(accept, fault);
        }
        break;
    case NxNetRemPort:
        // Unlike the local port, the remote port has no exception for 0.
        refuseUnless(PortInRange(value), "Port Must Be Between 1 and 65535");
        break;
    case NxNetData:
        refuseUnless(InList(model->Column(column).choices, value), "Invalid Data Type, Must Be from List");
        // rfind at position 0 is a prefix test, so data types whose names start with "HTTP"
        // (case-sensitive) switch the row's protocol to ProtoTcpClient.
        if (value.rfind("HTTP", 0) == 0) {
            model->SetCell(NxNetProto, row, std::string(ProtoTcpClient));
        }
        break;
    case NxNetOften:
        refuseUnless(InList(model->Column(column).choices, value), "Invalid How Often, Must Be from List");
        break;
    default:
        break;
    }
}

void TFormSettings::GridSerialEditAccept(int column, int, const std::string& value, bool& accept)
{
    Changed();
    if (RefuseReserved(value, accept)) {
        return;
    }
    const TGridModel* model = GridSerial->Model();
    const char* message = nullptr;
    // Picks the message for the three listed columns. Any other column returns here, so it is
    // checked only for reserved bytes.
    switch (column) {
    case NxComSpeed:
        message = "Invalid Speed, Must Be from List";
        break;
    case NxComData:
        message = "Invalid Data Type, Must Be from List";
        break;
    case NxComOften:
        message = "Invalid How Often, Must Be from List";
        break;
    default:
        return;
    }
    if (!InList(model->Column(column).choices, value)) {
        Refuse(accept, message);
    }
}
