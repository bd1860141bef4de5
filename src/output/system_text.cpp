#include "output/system_text.h"

#include <cstring>

#include "platform/text_sizes.h"

void GetErrorText(DWORD code, char* text)
{
    text[0] = '\0';
    char* systemText = nullptr;
    // Without IGNORE_INSERTS a text holding %1 would make the call fail, or read
    // arguments that are not there.
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&systemText), 0, NULL);
    if (length > 0 && systemText) {
        // A message, not a path: a text too long for the buffer is cut.
        size_t copied = strnlen(systemText, kMessageSize - 1);
        memcpy(text, systemText, copied);
        text[copied] = '\0';
    }
    if (systemText)
        LocalFree(systemText);
}
