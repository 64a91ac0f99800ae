#pragma once

#include <cstdint>
#include <string>

// How lines counted as sent and then lost are told, whatever carried them: "<title> Not Delivered - N Lines
// Counted as Sent[ to <receiver>] - <reason>".
inline std::string NotDeliveredText(const std::string& title, std::int64_t lines, const std::string& receiver,
                                    const std::string& reason)
{
    return title + " Not Delivered - " + std::to_string(lines) + " Lines Counted as Sent" +
           (receiver.empty() ? std::string() : " to " + receiver) + " - " + reason;
}
