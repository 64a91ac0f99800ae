#include "engine/channel_info.h"

#include "comport/com_port.h"
#include "ipstream/ip_strm_log.h"
#include "netpack/buffered_file_stream.h"

// Out of line so that the header needs only declarations of the classes the records own.
TMultiCli::TMultiCli() = default;
TMultiCli::~TMultiCli() = default;
TMultiCli::TMultiCli(TMultiCli&&) noexcept = default;
TMultiCli& TMultiCli::operator=(TMultiCli&&) noexcept = default;

TChannelInfo::TChannelInfo() = default;
TChannelInfo::~TChannelInfo() = default;
TChannelInfo::TChannelInfo(TChannelInfo&&) noexcept = default;
TChannelInfo& TChannelInfo::operator=(TChannelInfo&&) noexcept = default;
