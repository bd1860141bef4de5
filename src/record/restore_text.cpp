#include "record/restore_text.h"

#include <cstdio>

#include "platform/win32.h"

// ANSI bytes as UTF-16LE bytes, every byte converted, NULs included.
std::string Utf16Bytes(const char* bytes, size_t size)
{
    std::string out;
    if (size == 0)
        return out;
    int count = MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), NULL, 0);
    if (count <= 0)
        return out;
    std::vector<WCHAR> wide(static_cast<size_t>(count));
    MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<int>(size), wide.data(), count);
    return Utf16FileBytes(NameText(wide.begin(), wide.end()));
}

std::string Utf16FileBytes(const NameText& text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (WCHAR c : text) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>((c >> 8) & 0xFF);
    }
    return out;
}

NameText Utf16FileText(const std::string& bytes, size_t start)
{
    NameText text;
    for (size_t i = start; i + 1 < bytes.size(); i += 2)
        text += static_cast<WCHAR>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return text;
}

std::string Batch(const std::string& path)
{
    // cmd expands %NAME% even inside quotes.
    std::string out;
    for (char c : path) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return "\"" + out + "\"";
}

namespace {

// How many fields each kind of record has, its kind and closing dot aside.
size_t FieldCount(WCHAR kind)
{
    switch (kind) {
    case kRemovedDirectory:
    case kScheduledFile:
    case kDeletedRegistry: return 1;
    case kMovedFile:
    case kAttributes:
    case kWrittenValue:
    case kRegistryLink: return 2;
    case kCopiedFile: return 3;
    default: return 0;
    }
}

}  // namespace

std::string JournalStart()
{
    return "\xFF\xFE";
}

std::string JournalRecord(JournalKind kind, const std::vector<NameText>& fields)
{
    NameText line(1, static_cast<WCHAR>(kind));
    for (const NameText& field : fields)
        line += static_cast<WCHAR>('|') + field;
    line += WidenName("|.\r\n");
    return Utf16FileBytes(line);
}

bool FitsJournal(const NameText& field)
{
    for (WCHAR c : field) {
        if (c < 0x20 || c == 0x7F || c == '|')
            return false;
    }
    return true;
}

std::vector<std::vector<NameText>> ReadJournal(const std::string& bytes)
{
    std::vector<std::vector<NameText>> records;
    NameText line;
    for (WCHAR c : Utf16FileText(bytes, bytes.compare(0, 2, JournalStart()) == 0 ? 2 : 0)) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<NameText> fields(1);
        for (WCHAR d : line) {
            if (d == '|')
                fields.emplace_back();
            else
                fields.back() += d;
        }
        line.clear();
        // Kind, its fields and the closing dot; a line without its end was cut short.
        if (fields.size() < 2 || fields[0].size() != 1 || fields.back() != WidenName(".") ||
            fields.size() != FieldCount(fields[0][0]) + 2)
            continue;
        fields.pop_back();
        records.push_back(fields);
    }
    return records;
}

NameText AttributesField(DWORD attributes)
{
    char text[16];
    snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(attributes));
    return WidenName(text);
}

bool ReadAttributesField(const NameText& field, DWORD* attributes)
{
    if (field.size() != 8)
        return false;
    DWORD value = 0;
    for (WCHAR c : field) {
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<DWORD>(digit);
    }
    *attributes = value;
    return true;
}

const char* RestoreProgramName()
{
    // The program that wrote the bundle restores it: a 64-bit program's keys and
    // folders are the ones a 64-bit program sees.
    return sizeof(void*) == 8 ? "Pellsweep64.exe" : "Pellsweep.exe";
}

// restore.cmd, written once: the program beside it puts back what the journal
// records, by the W calls, so that every name and length comes back exactly; then
// the steps (owners and DACLs, WMI objects) run, newest first. Its status is the
// program's: 0 when everything came back.
std::string RestoreScript()
{
    return std::string("@echo off\r\n"
                       "rem Puts back what Pellsweep changed, newest change first.\r\n"
                       "setlocal\r\n"
                       "cd /d \"%~dp0\"\r\n"
                       "\"%~dp0") +
           RestoreProgramName() +
           "\" -u .\r\n"
           "set PELLSWEEP_STATUS=%errorlevel%\r\n"
           "for /f \"delims=\" %%d in ('dir /b /o-n /ad \"steps\" 2^>nul') do "
           "for /f \"delims=\" %%s in ('dir /b /o-n \"steps\\%%d\\*.cmd\" 2^>nul') do call \"steps\\%%d\\%%s\"\r\n"
           "exit /b %PELLSWEEP_STATUS%\r\n";
}
