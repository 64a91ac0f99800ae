/*
 * Points the standard error descriptor at an anonymous temporary file until destruction, then
 * restores a saved duplicate of the original; stderr is flushed before each switch or read, so
 * buffered output lands on the side where it was written.
 */
#pragma once

#include <cstdio>
#include <string>
#include <unistd.h>

// Sends what the process writes to standard error into a temporary file until destroyed.
class TStderrCapture
{
public:
    TStderrCapture() : file(std::tmpfile())
    {
        std::fflush(stderr);
        saved = ::dup(STDERR_FILENO);
        ::dup2(::fileno(file), STDERR_FILENO);
    }
    ~TStderrCapture()
    {
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        std::fclose(file);
    }
    TStderrCapture(const TStderrCapture&) = delete;
    TStderrCapture& operator=(const TStderrCapture&) = delete;

    std::string Text() const
    {
        std::fflush(stderr);
        std::string text;
        char buffer[4096];
        std::size_t count = 0;
        // The temporary file shares its offset with the redirected descriptor, so Text rewinds to
        // read and then returns to the old end, letting later writes append after the captured
        // text.
        const long end = std::ftell(file);
        std::rewind(file);
        while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            text.append(buffer, count);
        }
        std::fseek(file, end, SEEK_SET);
        return text;
    }

private:
    std::FILE* file;
    int saved = -1;
};
