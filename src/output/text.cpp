#include "output/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/change.h"
#include "output/log.h"

// The one formatter of both: false when the text was cut to fit.
static bool FormatInto(char* buffer, size_t size, const char* format, va_list args)
{
    int length = vsnprintf(buffer, size, format, args);
    buffer[size - 1] = '\0';
    return length >= 0 && static_cast<size_t>(length) < size;
}

bool FormatText(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool fitted = FormatInto(buffer, size, format, args);
    va_end(args);
    return fitted;
}

void FormatLine(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool fitted = FormatInto(buffer, size, format, args);
    va_end(args);
    // Mark the cut so that a shortened name is never read as the whole one.
    if (!fitted && size > 4)
        memcpy(buffer + size - 4, "...", 4);
}

// Formats the whole text, however long; false when the format cannot be applied.
static bool FormatWhole(std::string* text, const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        text->clear();
        return false;
    }
    text->assign(static_cast<size_t>(length) + 1, '\0');
    vsnprintf(&(*text)[0], text->size(), format, args);
    text->resize(static_cast<size_t>(length));
    return true;
}

std::string FormatPathLine(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text;
    FormatWhole(&text, format, args);
    va_end(args);
    return text;
}

bool FormatPath(char* path, const char* format, ...)
{
    // Large enough for any directory path joined with a listed name.
    char whole[1024];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(whole, sizeof whole, format, args);
    va_end(args);
    whole[sizeof whole - 1] = '\0';
    if (length >= 0 && static_cast<size_t>(length) < kPathSize) {
        memcpy(path, whole, static_cast<size_t>(length) + 1);
        return true;
    }
    char message[sizeof whole + 64];
    snprintf(message, sizeof message, "Skipping a path longer than 255 characters: %s", whole);
    LogDebug(message);
    path[0] = '\0';
    return false;
}

void ReportLine(const char* text)
{
    LogMessage(text);
    ConsolePrintf("\n%s", text);
}

int ConsolePrintf(const char* format, ...)
{
    if (change::Previewing())
        return 0;
    va_list args;
    va_start(args, format);
    std::string text;
    bool formatted = FormatWhole(&text, format, args);
    va_end(args);
    return formatted ? printf("%s", text.c_str()) : -1;
}
