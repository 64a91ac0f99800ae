#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The lines of a settings file, each kept as it stands until a write changes its value: comments, empty
// lines, lines before the first section and lines that hold no key stay where they are at every save.
// Section names and keys match without regard to (ASCII) case; values are the 8-bit text after the
// first "=", stripped of blanks and control characters at both ends. Lines beginning with ";" and the
// lines before the first section hold no key. A UTF-8 byte-order mark, as some editors write, is passed
// over and kept.
class TIniText
{
public:
    explicit TIniText(const std::string& text = {});

    // The text's bytes above 127 are UTF-8 rather than Windows-1252: there is one at least, and each is
    // part of a UTF-8 sequence.
    bool Utf8() const { return utf8_; }

    // The value of the key's first line in the section; null when there is none.
    const std::string* Find(const std::string& section, const std::string& key) const;
    bool HasSection(const std::string& section) const;

    // A new key goes after the last key of its section, a new section to the end of the text.
    void Write(const std::string& section, const std::string& key, const std::string& value);

    // Every line, each ended by CR LF.
    std::string Text() const;

private:
    enum class Kind
    {
        Empty,
        Comment,
        Content, // a key, or a line that is neither empty nor a comment
    };
    struct Line
    {
        std::string text; // as it stands in the file, or as written
        Kind kind = Kind::Empty;
        std::string key; // empty for a line that holds no key
        std::string value;
    };
    struct Section
    {
        std::string name;
        std::string header; // the "[" name "]" line as it stands
        std::vector<Line> lines;
    };

    bool Locate(const std::string& section, const std::string& key, std::size_t& sectionIndex,
                std::size_t& lineIndex) const;
    static void AddKey(Section& section, const std::string& key, const std::string& value);
    bool EndsWithEmptyLine() const;

    bool byteOrderMark_ = false;
    bool utf8_ = false;
    std::vector<std::string> leadingLines_; // before the first section
    std::vector<Section> sections_;
};
