#include "engine/channel_info.h"

#include "netpack/buffered_file_stream.h"

// Out of line so that the header needs only a declaration of the file stream class.
TChannelInfo::TChannelInfo() = default;
TChannelInfo::~TChannelInfo() = default;
TChannelInfo::TChannelInfo(TChannelInfo&&) noexcept = default;
TChannelInfo& TChannelInfo::operator=(TChannelInfo&&) noexcept = default;
