#include "record/restore_text.h"

#include <cstdio>
#include <vector>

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
    for (WCHAR c : wide) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>((c >> 8) & 0xFF);
    }
    return out;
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

// A step is read by cmd in the console's code page, the OEM one, which restore.cmd
// sets: a path is written in it. One it cannot spell is written in the ANSI code
// page, between two changes of the console's code page.
std::string StepText(const std::string& ansi)
{
    std::string out;
    if (ansi.empty())
        return out;
    int count = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), NULL, 0);
    std::vector<WCHAR> wide(static_cast<size_t>(count > 0 ? count : 0));
    BOOL usedDefault = FALSE;
    if (count > 0 && MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), count) == count) {
        int size = WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), count, NULL, 0, NULL, &usedDefault);
        out.resize(static_cast<size_t>(size > 0 ? size : 0));
        if (size > 0 && !usedDefault &&
            WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, wide.data(), count, &out[0], size, NULL, &usedDefault) == size &&
            !usedDefault)
            return out;
    }
    char pages[64];
    snprintf(pages, sizeof pages, "chcp %u >nul\r\n", GetACP());
    out = pages + ansi;
    snprintf(pages, sizeof pages, "chcp %u >nul\r\n", GetOEMCP());
    return out + pages;
}

// The attributes a file or directory had, as attrib sets them again.
std::string AttribFlags(DWORD attributes, bool all)
{
    std::string flags;
    if (all || (attributes & FILE_ATTRIBUTE_READONLY))
        flags += attributes & FILE_ATTRIBUTE_READONLY ? " +R" : " -R";
    if (all || (attributes & FILE_ATTRIBUTE_HIDDEN))
        flags += attributes & FILE_ATTRIBUTE_HIDDEN ? " +H" : " -H";
    if (all || (attributes & FILE_ATTRIBUTE_SYSTEM))
        flags += attributes & FILE_ATTRIBUTE_SYSTEM ? " +S" : " -S";
    if (all || ((attributes & FILE_ATTRIBUTE_ARCHIVE) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)))
        flags += attributes & FILE_ATTRIBUTE_ARCHIVE ? " +A" : " -A";
    return flags;
}

// A field of a journal.txt record, read by restore.cmd with for /f. Windows decodes
// it in the console's code page and Wine in the ANSI one, so only printable ASCII goes
// there, which reads alike in both.
bool FitsJournal(const std::string& field)
{
    for (char c : field) {
        if (c < 0x20 || c > 0x7E || c == '|' || c == '"')
            return false;
    }
    return true;
}

// restore.cmd, written once: it makes the directories of journal.txt again and moves
// its files back, then runs the steps there are, newest first, in the OEM code page
// the steps are written in, and gives the console its own back. A file goes back
// into its directory, and a step sets the attributes of what is back.
std::string RestoreScript()
{
    char codePage[16];
    snprintf(codePage, sizeof codePage, "%u", GetOEMCP());
    return std::string("@echo off\r\n"
                       "rem Puts back what Pellsweep changed: the steps, newest change first.\r\n"
                       "setlocal\r\n"
                       "set PELLSWEEP_CODEPAGE=\r\n"
                       "for /f \"tokens=2 delims=:.\" %%c in ('chcp') do set PELLSWEEP_CODEPAGE=%%c\r\n"
                       "chcp ") +
           codePage +
           " >nul\r\n"
           "cd /d \"%~dp0\"\r\n"
           "for /f \"usebackq tokens=1-3 delims=|\" %%a in (\"journal.txt\") do "
           "if \"%%a\"==\"d\" if \"%%c\"==\".\" mkdir \"%%b\" 2>nul\r\n"
           "for /f \"usebackq tokens=1-4 delims=|\" %%a in (\"journal.txt\") do "
           "if \"%%a\"==\"f\" if \"%%d\"==\".\" if exist \"%%b\" move /y \"%%b\" \"%%c\" >nul\r\n"
           "for /f \"delims=\" %%d in ('dir /b /o-n /ad \"steps\" 2^>nul') do "
           "for /f \"delims=\" %%s in ('dir /b /o-n \"steps\\%%d\\*.cmd\" 2^>nul') do call \"steps\\%%d\\%%s\"\r\n"
           "if defined PELLSWEEP_CODEPAGE chcp %PELLSWEEP_CODEPAGE% >nul 2>&1\r\n";
}
