/*
 * Builds the column descriptions of the data-type, network and serial grids, along with the
 * default data-type table. Each column list is built fresh on every call and names each column
 * after its TDataColumn, TNetColumn or TComColumn entry. The entries must follow that enum's
 * order, since the tables store cells by position. List editors get their choices from name arrays
 * through Names or, for serial speeds, through Speeds. DefaultDataTypeTable builds its text once
 * and returns the same string on every call.
 */
#include "settings/settings_columns.h"

#include "helpers/channel_names.h"
#include "helpers/table_text.h"

namespace {

// Reads each view through its data and size, so the names need not end in a null byte; Latin-1
// maps each byte to one character.
template <std::size_t N> QStringList Names(const std::array<std::string_view, N>& names)
{
    QStringList list;
    for (const std::string_view name : names) {
        list.append(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
    }
    return list;
}

// Yields the eleven rates of SerialSpeeds in order, "1200" first and "256000" last, as the choices
// of the Speed column.
QStringList Speeds()
{
    QStringList list;
    for (const char* speed : SerialSpeeds) {
        list.append(QString::fromLatin1(speed));
    }
    return list;
}

} // namespace

std::vector<TGridColumn> DataTypeColumns()
{
    // Four columns, one for each TDataColumn below DataColumnCount. Only Name sets the fields
    // after its empty choice list: the range 0 to INT_MAX and true.
    return {
        {"NxDataName", "Name", TCellEditor::Text, {}, 0, INT_MAX, true},
        {"NxDataFormat", "Format", TCellEditor::List, Names(DataFormatNames)},
        {"NxDataText", "Text or File Name (click button to select File Name)", TCellEditor::TextButton},
        {"NxDataNoCRLF", "No CRLF", TCellEditor::Check},
    };
}

std::vector<TGridColumn> NetworkColumns()
{
    // Seventeen columns, matching NetColumnCount. Clients is held to 1 to 2000 and Often By to 1
    // to 59, while the other number columns give no range here. Local IP and Data Type are list
    // editors given no choices here.
    return {
        {"NxNetDesc", "Description"},
        {"NxNetProto", "Protocol", TCellEditor::List, Names(ProtocolNames)},
        {"NxNetEnabled", "Enabled", TCellEditor::Check},
        {"NxNetLocalIP", "Local: IP Address", TCellEditor::List},
        // The port checks hold the ports' bounds: a port typed out of range reaches them and is refused with
        // their message, rather than brought to a bound.
        {"NxNetLocalPort", "IP Port", TCellEditor::Number, {}, INT_MIN, INT_MAX},
        {"NxNetFamily", "Family", TCellEditor::List, Names(FamilyNames)},
        {"NxNetSsl", "SSL", TCellEditor::Check},
        {"NxNetRemIP", "Remote: IP Address or Host"},
        {"NxNetRemPort", "IP Port", TCellEditor::Number, {}, INT_MIN, INT_MAX},
        {"NxNetClients", "Clients", TCellEditor::Number, {}, 1, 2000},
        {"NxNetLinesSess", "Lines/Session", TCellEditor::Number},
        {"NxNetData", "Data Type", TCellEditor::List},
        {"NxNetOften", "How Often", TCellEditor::List, Names(HowOftenNames)},
        {"NxNetValue", "Often By", TCellEditor::Number, {}, 1, 59},
        {"NxNetNextSerial", "Next Serial", TCellEditor::Number},
        {"NxNetDevtId", "Device Id (first line)"},
        {"NxNetPXId", "Pylfex Id", TCellEditor::None},
    };
}

std::vector<TGridColumn> SerialColumns()
{
    // Nine columns, with Hardware kept last because ComStoredColumns equals its position, 8, so
    // only the eight columns before it are stored. Speed takes its choices from Speeds, so that
    // list always matches SerialSpeeds.
    return {
        {"NxComDesc", "Description"},
        {"NxComPort", "Port", TCellEditor::None},
        {"NxComEnabled", "Enabled", TCellEditor::Check},
        {"NxComSpeed", "Speed", TCellEditor::List, Speeds()},
        {"NxComData", "Data Type", TCellEditor::List},
        {"NxComOften", "How Often", TCellEditor::List, Names(HowOftenNames)},
        {"NxComValue", "Often By", TCellEditor::Number},
        {"NxComNextSerial", "Next Serial", TCellEditor::Number},
        {"NxComHardware", "Hardware", TCellEditor::None, {}, 0, INT_MAX, true},
    };
}

const std::string& DefaultDataTypeTable()
{
    // The lambda runs once, on the first call, and C++ makes that initialization thread-safe;
    // later calls return a reference to the same string.
    static const std::string table = [] {
        // Each row is one data type in TDataColumn order: name, format, text, then "True" or
        // "False" for No CRLF, which only XML Packet sets to "True".
        const std::vector<StringArray> rows = {
            {"Text Line", "Simple Text",
             "Text test line from Pylfex \\m Id \\? on \\p at \\t session \\S serial \\#6", "False"},
            {"Syslog Line", "Simple Text", "\\hSyslog test line Pylfex \\m Id \\? from \\i serial \\#0", "False"},
            {"Masked Line", "Masked Text",
             "\"Text test line from Pylfex \\m Id \\? on \\p at \"yyyy/mm/dd\"-\"hh:nn:ss:zzz\" session \\S\"",
             "False"},
            {"Fixed Line", "Simple Text", "Pylfex \\m \\p \\o \\S  \\#8", "False"},
            {"BTS File", "Text File - Repeat", "sample-bts7#2.txt", "False"},
            {"CSV Line", "Simple Text", "\"Pylfex CSV  \\m\",\"\\i\",\"\\p\",\"\\?\",\"\\o\",\"\\S\",\"\\#8\"",
             "False"},
            {"CSV Line 2", "Simple Text",
             "Pylfex CSV  \\m',\\i,\\p,'\"ID\" \\?','\\o',\\S,''Serial ''\\#8''',end", "False"},
            {"XML Packet", "Simple Text",
             "<pylfex><title>Pylfex XML \\m</title><serial>\\#0</serial><session>\\S</session><ipaddr>\\I"
             "</ipaddr><id>\\?</id><name>\\p</name><stamp>\\o</stamp></pylfex>",
             "True"},
            {"Json Packet", "Simple Text",
             "{\"title\":\"Pylfex Json \\m\",\"serial\": \\#0,\"session\":\\S,\"ipaddr\":\"\\I\",\"id\":\\?,"
             "\"name\":\"\\p\",\"stamp\":\"\\o\"\\n}",
             "False"},
            {"HTTP GET Request", "HTTP GET URL", "/index.html", "False"},
            {"HTTP PUT Text", "HTTP PUT URL",
             "/upload.html?Text test line from Pylfex Id \\? on \\p at \\t session \\S serial \\#6", "False"},
            {"HTTP POST Text", "HTTP POST URL",
             "/upload.html?Text test line from Pylfex Id \\? on \\p at \\t session \\S serial \\#6", "False"},
            {"HTTP POST Json", "HTTP POST URL",
             "/upload.html?{\"title\":\"Pylfex Json \\m\",\"serial\":\\#0,\"session\":\\S,\"ipaddr\":\"\\I\","
             "\"id\":\"\\?\",\"name\":\"\\p\",\"stamp\":\"\\o}",
             "False"},
            {"HTTP GET Multi Pages", "HTTP GET URL", "/page1.html|/page2.html|/page3.html", "False"},
        };
        // The rows are joined by WriteTableText, and the result is passed through DecodeTableText
        // in place before it is cached.
        std::string plain = WriteTableText(rows);
        DecodeTableText(plain);
        return plain;
    }();
    return table;
}
