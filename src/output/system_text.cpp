#include "output/system_text.h"

#include <cstring>

#include "platform/handles.h"
#include "platform/text_sizes.h"

void GetErrorText(DWORD code, char* text)
{
    text[0] = '\0';
    LocalMemory<char*> systemText;
    // Without IGNORE_INSERTS a text holding %1 would make the call fail, or read
    // arguments that are not there.
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(systemText.Out()), 0, NULL);
    if (length > 0 && systemText.Valid()) {
        // A message, not a path: a text too long for the buffer is cut.
        size_t copied = strnlen(systemText.Get(), kMessageSize - 1);
        memcpy(text, systemText.Get(), copied);
        text[copied] = '\0';
    }
}

std::string ErrorTextInLine(DWORD code)
{
    char text[kMessageSize];
    GetErrorText(code, text);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}
