/*
 * Trims every byte of code 32 or below from both ends.
 */
#include "platform/text_trim.h"

namespace {

bool IsBlankOrControl(char ch)
{
    // Compared as unsigned, so bytes above 127 are kept.
    return static_cast<unsigned char>(ch) <= 32;
}

} // namespace

std::string TrimBlanksAndControls(const std::string& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlankOrControl(text[first])) {
        ++first;
    }
    // Stops at first, so an all-blank text gives an empty one.
    while (last > first && IsBlankOrControl(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}
