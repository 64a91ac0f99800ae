// Table texts as the settings file holds them: split, decoded and read back exactly as written.
#include "fuzz_input.h"
#include "helpers/table_text.h"

namespace {

std::string Joined(const StringArray& items, const std::string& separator)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += (i == 0 ? "" : separator) + items[i];
    }
    return text;
}

bool HoldsStoredSubstitute(const std::string& text)
{
    return text.find_first_of("\x8b\x9b\xab\xbb") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzInput input(data, size);
    const int columns = input.Byte() % 20;
    const std::string separator = input.Text();
    const std::string stored = input.Rest();

    StringArray items;
    SplitText(stored, separator, items);
    if (stored.empty() || separator.empty()) {
        FUZZ_CHECK(items.empty());
    } else {
        FUZZ_CHECK(Joined(items, separator) == stored);
    }

    std::string swapped = stored;
    EncodeTableText(swapped);
    DecodeTableText(swapped);
    if (!HoldsStoredSubstitute(stored)) {
        FUZZ_CHECK(swapped == stored);
    }

    // Rows read from any text go back through writing and reading unchanged.
    const std::vector<StringArray> rows = ReadTableText(stored, columns);
    for (const StringArray& row : rows) {
        FUZZ_CHECK(row.size() == static_cast<std::size_t>(columns));
    }
    FUZZ_CHECK(ReadTableText(WriteTableText(rows), columns) == rows);
    return 0;
}
