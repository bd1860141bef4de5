/*
 * Reads the undo bundle's UTF-16LE .reg text back into keys and values. ReadRegFile splits the
 * bytes into lines after the byte-order mark, checks the first line against the writer's header
 * and joins lines continued with a backslash. Each bracketed line then starts a new key, and each
 * other line becomes a value of the latest key, through ReadQuoted and ReadData. A line outside
 * these forms makes the whole read false, with the keys parsed so far left in the output.
 */
#include "record/reg_file_reader.h"

#include "record/reg_file_writer.h"
#include "record/restore_text.h"

namespace {

// Compares unit by unit against the ASCII text; running past the end of text counts as no match.
bool Begins(const NameText& text, size_t at, const char* ascii)
{
    for (size_t i = 0; ascii[i]; i++) {
        if (at + i >= text.size() || text[at + i] != static_cast<WCHAR>(ascii[i]))
            return false;
    }
    return true;
}

// A quoted text from at (its opening quote), its backslashes and quotes unescaped;
// at is left after the closing quote.
bool ReadQuoted(const NameText& line, size_t* at, NameText* text)
{
    if (*at >= line.size() || line[*at] != '"')
        return false;
    text->clear();
    for (size_t i = *at + 1; i < line.size(); i++) {
        // A backslash takes the next unit as it is: "a\"b" reads as a"b.
        if (line[i] == '\\' && i + 1 < line.size()) {
            *text += line[++i];
        } else if (line[i] == '"') {
            *at = i + 1;
            return true;
        } else {
            *text += line[i];
        }
    }
    // No closing quote: false, and at is left where it was.
    return false;
}

int HexDigit(WCHAR c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "00,ff,..." to its bytes; empty text is no bytes.
bool ReadHexBytes(const NameText& text, std::vector<BYTE>* data)
{
    data->clear();
    size_t i = 0;
    while (i < text.size()) {
        // Each byte is exactly two hex digits, so "0f,1" fails on the lone 1.
        if (i + 1 >= text.size() || HexDigit(text[i]) < 0 || HexDigit(text[i + 1]) < 0)
            return false;
        data->push_back(static_cast<BYTE>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1])));
        i += 2;
        // Bytes are separated by single commas; "0f," fails, because after the comma i reaches the
        // end and the text ends in a comma.
        if (i < text.size() && text[i++] != ',')
            return false;
        if (i == text.size() && text.back() == ',')
            return false;
    }
    return true;
}

// What follows "name=": a value's data in one of the forms the writer uses.
bool ReadData(const NameText& text, RegFileValue* value)
{
    if (text == WidenName("-")) {
        value->deleted = true;
        return true;
    }
    if (!text.empty() && text[0] == '"') {
        size_t at = 0;
        NameText string;
        if (!ReadQuoted(text, &at, &string) || at != text.size())
            return false;
        value->type = REG_SZ;
        value->data.clear();
        // The string is stored as UTF-16LE, low byte first, with a two-unit terminator: "ab" gives
        // 61 00 62 00 00 00.
        for (WCHAR c : string) {
            value->data.push_back(static_cast<BYTE>(c & 0xFF));
            value->data.push_back(static_cast<BYTE>(c >> 8));
        }
        value->data.push_back(0);
        value->data.push_back(0);
        return true;
    }
    if (Begins(text, 0, "dword:")) {
        std::vector<BYTE> bytes;
        // "dword:" plus exactly eight hex digits makes 14 units; dword:0000000a gives the bytes 0a
        // 00 00 00.
        if (text.size() != 14)
            return false;
        DWORD number = 0;
        for (size_t i = 6; i < 14; i++) {
            int digit = HexDigit(text[i]);
            if (digit < 0)
                return false;
            number = number * 16 + static_cast<DWORD>(digit);
        }
        value->type = REG_DWORD;
        value->data = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8), static_cast<BYTE>(number >> 16),
                       static_cast<BYTE>(number >> 24)};
        return true;
    }
    if (Begins(text, 0, "hex:")) {
        value->type = REG_BINARY;
        return ReadHexBytes(text.substr(4), &value->data);
    }
    if (Begins(text, 0, "hex(")) {
        size_t close = text.find(')');
        // At least one type digit must sit between the parentheses, and a colon must follow the
        // closing one.
        if (close == NameText::npos || close == 4 || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        DWORD type = 0;
        for (size_t i = 4; i < close; i++) {
            int digit = HexDigit(text[i]);
            // Checked before the shift, so the type never overflows 32 bits.
            if (digit < 0 || type > 0x0FFFFFFF)
                return false;
            type = type * 16 + static_cast<DWORD>(digit);
        }
        value->type = type;
        return ReadHexBytes(text.substr(close + 2), &value->data);
    }
    return false;
}

}  // namespace

bool ReadRegFile(const std::string& bytes, std::vector<RegFileKey>* keys)
{
    keys->clear();
    // The FF FE mark is required, and an even byte count keeps every UTF-16 unit whole.
    if (bytes.compare(0, 2, "\xFF\xFE") != 0 || bytes.size() % 2 != 0)
        return false;
    std::vector<NameText> lines(1);
    // Reading starts after the mark; carriage returns are dropped, so CRLF and LF both end a line.
    for (WCHAR c : Utf16FileText(bytes, 2)) {
        if (c == '\n')
            lines.emplace_back();
        else if (c != '\r')
            lines.back() += c;
    }
    NameText header = WidenName(kRegHeader);
    // The writer's header is compared only up to its first carriage return, as the lines here have
    // none.
    header = header.substr(0, header.find(static_cast<WCHAR>('\r')));
    if (lines[0] != header)
        return false;
    for (size_t n = 1; n < lines.size(); n++) {
        NameText line = lines[n];
        if (line.empty())
            continue;
        // Hex data goes on over lines that end in a backslash, the next ones indented.
        while (!line.empty() && line.back() == '\\' && n + 1 < lines.size()) {
            line.pop_back();
            NameText next = lines[++n];
            size_t start = next.find_first_not_of(static_cast<WCHAR>(' '));
            line += start == NameText::npos ? NameText() : next.substr(start);
        }
        // A key line needs at least one character between its brackets, so "[]" fails.
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3)
                return false;
            keys->push_back(RegFileKey{line.substr(1, line.size() - 2), {}});
            continue;
        }
        // A value before any key line has nowhere to go.
        if (keys->empty())
            return false;
        RegFileValue value;
        size_t at = 0;
        // "@=" is the default value with an empty name; at points at its '='. A quoted empty name
        // is refused, because the empty name belongs to @.
        if (Begins(line, 0, "@=")) {
            at = 1;
        } else if (!ReadQuoted(line, &at, &value.name) || value.name.empty()) {
            return false;
        }
        if (at >= line.size() || line[at] != '=' || !ReadData(line.substr(at + 1), &value))
            return false;
        keys->back().values.push_back(value);
    }
    return true;
}
