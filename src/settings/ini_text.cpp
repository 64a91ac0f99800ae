/*
 * Parses a settings text into the lines before the first section and a list of sections, each
 * holding its lines marked Empty, Comment or Content, then answers lookups, applies writes and
 * rebuilds the text. Parsing happens only in the constructor, which strips and remembers a UTF-8
 * byte-order mark and files each raw line under the latest header. Find, HasSection and Write
 * match names through SameText. Write edits a line in place or inserts one through AddKey, and
 * Text joins headers and line texts with CR LF, putting the mark back first.
 */
#include "settings/ini_text.h"

#include "helpers/general.h"
#include "platform/text_trim.h"
#include "platform/utf8_text.h"

#include <string_view>

namespace {

// Folds only A to Z, so bytes above 127, whether UTF-8 or Windows-1252, are compared exactly: 'K'
// gives 'k' and a byte such as 0xC9 stays as it is.
char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

} // namespace

TIniText::TIniText(const std::string& text) : byteOrderMark_(text.starts_with(ByteOrderMark))
{
    // The mark is left out of the body so that a first line such as "[Main]" is seen as a header;
    // Text puts the mark back from byteOrderMark_.
    const std::string body = byteOrderMark_ ? text.substr(ByteOrderMark.size()) : text;
    utf8_ = IsUtf8Text(body);
    Section* current = nullptr;
    for (const std::string& rawLine : SplitTextLines(body)) {
        // Lines are classified by this trimmed copy while rawLine is what gets kept, so Text
        // writes untouched lines back byte for byte.
        const std::string line = TrimBlanksAndControls(rawLine);
        // Example: "  [ Net ]  " trims to "[ Net ]" and gives the name "Net", while the header
        // keeps the raw text; "[]" is a header with an empty name.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // The emplace_back may move older sections, but the new element's address replaces
            // current in the same statement, so it never dangles.
            current = &sections_.emplace_back(
                Section{TrimBlanksAndControls(line.substr(1, line.size() - 2)), rawLine, {}});
            continue;
        }
        // Everything before the first header, "a=b" lines included, goes to leadingLines_, so
        // Locate never finds it.
        if (current == nullptr) {
            leadingLines_.push_back(rawLine);
            continue;
        }
        // A line that is not empty, not a comment and has no "=" stays Content with an empty key,
        // and AddKey still counts it when placing new keys.
        Line& entry = current->lines.emplace_back(Line{rawLine, Kind::Content, {}, {}});
        if (line.empty()) {
            entry.kind = Kind::Empty;
        } else if (line.front() == ';') {
            entry.kind = Kind::Comment;
        } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            // A value without a key is no key anyone reads; its line stays as it stands.
            entry.key = TrimBlanksAndControls(line.substr(0, equals));
            // Only the first "=" splits the line: "url = a=b" gives the key "url" and the value
            // "a=b".
            entry.value = entry.key.empty() ? std::string() : TrimBlanksAndControls(line.substr(equals + 1));
        }
    }
}

// A section may stand more than once; its keys are read in the order of the file.
bool TIniText::Locate(const std::string& section, const std::string& key, std::size_t& sectionIndex,
                      std::size_t& lineIndex) const
{
    // On a false return sectionIndex is left at sections_.size(), so callers read the indices only
    // after true.
    for (sectionIndex = 0; sectionIndex < sections_.size(); ++sectionIndex) {
        const Section& candidate = sections_[sectionIndex];
        if (!SameText(candidate.name, section)) {
            continue;
        }
        for (lineIndex = 0; lineIndex < candidate.lines.size(); ++lineIndex) {
            const Line& line = candidate.lines[lineIndex];
            // The empty-key test keeps a search for an empty key from matching empty, comment or
            // keyless lines.
            if (!line.key.empty() && SameText(line.key, key)) {
                return true;
            }
        }
    }
    return false;
}

const std::string* TIniText::Find(const std::string& section, const std::string& key) const
{
    std::size_t sectionIndex = 0;
    std::size_t lineIndex = 0;
    // The pointer refers to the stored value, which a later Write can change, or move when it
    // inserts into the same vectors.
    return Locate(section, key, sectionIndex, lineIndex) ? &sections_[sectionIndex].lines[lineIndex].value
                                                         : nullptr;
}

bool TIniText::HasSection(const std::string& section) const
{
    for (const Section& candidate : sections_) {
        if (SameText(candidate.name, section)) {
            return true;
        }
    }
    return false;
}

void TIniText::Write(const std::string& section, const std::string& key, const std::string& value)
{
    std::size_t sectionIndex = 0;
    std::size_t lineIndex = 0;
    if (Locate(section, key, sectionIndex, lineIndex)) {
        Line& line = sections_[sectionIndex].lines[lineIndex];
        // An unchanged value leaves the original line alone, spacing and all. A changed one is
        // rebuilt with the key's stored spelling, so "Port = 1" written with 2 becomes "Port=2".
        if (line.value != value) {
            line.value = value;
            line.text = line.key + "=" + value;
        }
        return;
    }
    // When the section exists but lacks the key, the key goes to the last copy of that section in
    // the file.
    Section* last = nullptr;
    for (Section& candidate : sections_) {
        if (SameText(candidate.name, section)) {
            last = &candidate;
        }
    }
    if (last != nullptr) {
        AddKey(*last, key, value);
        return;
    }
    // A new section is set off by an empty line from what stands before it, and ends with one.
    if (!EndsWithEmptyLine()) {
        if (sections_.empty()) {
            leadingLines_.emplace_back();
        } else {
            sections_.back().lines.push_back(Line{});
        }
    }
    // The new section starts with one empty line and AddKey puts the key before it, giving
    // "key=value" then "", so the text again ends with an empty line.
    Section& added = sections_.emplace_back(Section{section, "[" + section + "]", {Line{}}});
    AddKey(added, key, value);
}

// After the section's last line of content; in a section without one, after the comments under its header.
void TIniText::AddKey(Section& section, const std::string& key, const std::string& value)
{
    // at ends one past the last Content line: with lines "a=1", "", ";x" it is 1, so the key
    // follows "a=1" and comes ahead of the empty line and the comment.
    std::size_t at = 0;
    for (std::size_t i = 0; i < section.lines.size(); ++i) {
        if (section.lines[i].kind == Kind::Content) {
            at = i + 1;
        }
    }
    // With no content, lines ";x", "", ";y" stop the loop at the empty line, so the key lands at
    // 1, just under the first comment.
    if (at == 0) {
        while (at < section.lines.size() && section.lines[at].kind == Kind::Comment) {
            ++at;
        }
    }
    section.lines.insert(section.lines.begin() + static_cast<std::ptrdiff_t>(at),
                         Line{key + "=" + value, Kind::Content, key, value});
}

// Also true for an empty text, which needs nothing to set a first section off.
bool TIniText::EndsWithEmptyLine() const
{
    if (sections_.empty()) {
        return leadingLines_.empty() || TrimBlanksAndControls(leadingLines_.back()).empty();
    }
    const Section& last = sections_.back();
    // A section with no lines ends in its header, so this is false and Write adds an empty line
    // under that header.
    return !last.lines.empty() && last.lines.back().kind == Kind::Empty;
}

std::string TIniText::Text() const
{
    // Every line, the last one included, gets CR LF, so a text that ended without a line break
    // gains one here.
    std::string text(byteOrderMark_ ? ByteOrderMark : std::string_view());
    for (const std::string& line : leadingLines_) {
        text += line + "\r\n";
    }
    for (const Section& section : sections_) {
        text += section.header + "\r\n";
        for (const Line& line : section.lines) {
            text += line.text + "\r\n";
        }
    }
    return text;
}
