#pragma once

#include "engine/channel_info.h"
#include "engine/engine_settings.h"

#include <cstdint>
#include <memory>

class TComPort;
class TIpStrmLog;

// The title of a client's session: the channel's name, with "-" and the client number when the channel
// has two or more clients.
std::string SessionTitle(const TChannelInfo& channel, std::int32_t client);

// A session's tag: the client number in the high 16 bits, the channel index in the low 16 bits.
int SessionTag(std::int32_t channel, std::int32_t client);
std::int32_t TagChannel(int tag);
std::int32_t TagClient(int tag);

// The serial port's settings, in the order the start applies them; the port stays closed.
void ApplySerialSettings(TComPort& port, const TChannelInfo& channel, std::int32_t channelIndex);

// The session's settings up to its remote and local addresses (everything but its events).
void ApplySessionSettings(TIpStrmLog& session, const TChannelInfo& channel, std::int32_t channelIndex,
                          std::int32_t client, const TEngineSettings& settings);

// What a TLS client channel's start says when no CA bundle is set, so that its sessions accept any server
// certificate; empty for every other channel.
std::string UnverifiedServerWarning(const TChannelInfo& channel, const TEngineSettings& settings);

// Why no session of a client channel could ever send, when its remote port reads beyond 65535 (a
// hand-edited file): the error its start would give, with the port; empty otherwise.
std::string RemotePortError(const TChannelInfo& channel);

// A TCP server's five sockets and its one host binding.
void AddServerHost(TIpStrmLog& session, const TChannelInfo& channel, const TEngineSettings& settings);

// Ping, retries, reconnection and keep-alive.
void ApplyConnectionSettings(TIpStrmLog& session, const TEngineSettings& settings);

// Frees a session without letting it report to its owner while it goes, except the counted lines it drops.
void FreeSession(std::unique_ptr<TIpStrmLog>& session);
