#pragma once

// Columns of the progress list, one row per channel.
enum TProgressColumn : int
{
    pcName = 0,
    pcClients = 1,
    pcTotal = 2,
    pcLastLine = 3,
    pcResult = 4,
};

// Pictures of a channel's row: one that sends, one that is stopped.
inline constexpr int ImageActive = 0;
inline constexpr int ImageIdle = 1;
