#pragma once

#include "settings/grid_model.h"

#include <array>
#include <vector>

// Column positions of the three grids; the tables store the cells in this order.
enum TDataColumn
{
    NxDataName,
    NxDataFormat,
    NxDataText,
    NxDataNoCRLF,
    DataColumnCount
};

enum TNetColumn
{
    NxNetDesc,
    NxNetProto,
    NxNetEnabled,
    NxNetLocalIP,
    NxNetLocalPort,
    NxNetFamily,
    NxNetSsl,
    NxNetRemIP,
    NxNetRemPort,
    NxNetClients,
    NxNetLinesSess,
    NxNetData,
    NxNetOften,
    NxNetValue,
    NxNetNextSerial,
    NxNetDevtId,
    NxNetPXId,
    NetColumnCount
};

enum TComColumn
{
    NxComDesc,
    NxComPort,
    NxComEnabled,
    NxComSpeed,
    NxComData,
    NxComOften,
    NxComValue,
    NxComNextSerial,
    NxComHardware,
    ComColumnCount,
    ComStoredColumns = NxComHardware // the Hardware column is not stored
};

inline constexpr std::array<const char*, 11> SerialSpeeds = {
    "1200", "2400", "4800", "9600", "19200", "38400", "56000", "57600", "115200", "128000", "256000"};

std::vector<TGridColumn> DataTypeColumns();
std::vector<TGridColumn> NetworkColumns();
std::vector<TGridColumn> SerialColumns();

// The data-type table taken when the stored one is too short, in its plain (undecoded) form.
const std::string& DefaultDataTypeTable();
