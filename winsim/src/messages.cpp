// FormatMessageA's system message texts.
#include <cstring>
#include <string>

#include "winsim/machine.h"

using winsim::Current;

namespace {

struct MessageText {
    DWORD code;
    const char* text;
};

// The system's English texts, each ending with its line break as the system
// writes it. Codes of other message sources (WMI's among them) have no text here.
constexpr MessageText kSystemMessages[] = {
    {0, "The operation completed successfully.\r\n"},
    {2, "The system cannot find the file specified.\r\n"},
    {3, "The system cannot find the path specified.\r\n"},
    {5, "Access is denied.\r\n"},
    {6, "The handle is invalid.\r\n"},
    {8, "Not enough memory resources are available to process this command.\r\n"},
    {14, "Not enough memory resources are available to complete this operation.\r\n"},
    {18, "There are no more files.\r\n"},
    {29, "The system cannot write to the specified device.\r\n"},
    {32, "The process cannot access the file because it is being used by another process.\r\n"},
    {80, "The file exists.\r\n"},
    {87, "The parameter is incorrect.\r\n"},
    {112, "There is not enough space on the disk.\r\n"},
    {122, "The data area passed to a system call is too small.\r\n"},
    {123, "The filename, directory name, or volume label syntax is incorrect.\r\n"},
    {126, "The specified module could not be found.\r\n"},
    {127, "The specified procedure could not be found.\r\n"},
    {145, "The directory is not empty.\r\n"},
    {161, "The specified path is invalid.\r\n"},
    {193, "%1 is not a valid Win32 application.\r\n"},
    {234, "More data is available.\r\n"},
    {259, "No more data is available.\r\n"},
    {1018, "Illegal operation attempted on a registry key that has been marked for deletion.\r\n"},
    {1051, "A stop control has been sent to a service that other running services are dependent on.\r\n"},
    {1052, "The requested control is not valid for this service.\r\n"},
    {1053, "The service did not respond to the start or control request in a timely fashion.\r\n"},
    {1056, "An instance of the service is already running.\r\n"},
    {1058, "The service cannot be started, either because it is disabled or because it has no enabled devices associated with it.\r\n"},
    {1060, "The specified service does not exist as an installed service.\r\n"},
    {1062, "The service has not been started.\r\n"},
    {1300, "Not all privileges or groups referenced are assigned to the caller.\r\n"},
    {1313, "A specified privilege does not exist.\r\n"},
    {1605, "This action is only valid for products that are currently installed.\r\n"},
    {1722, "The RPC server is unavailable.\r\n"},
};

// The text with its escapes and inserts worked out, as the system does unless told
// to ignore inserts: %1 to %99 take the strings of an argument array; %0 ends the
// text without its line break, %n is a line break, and % before any other
// character stands for that character. False when an insert has no argument to
// take (the call then fails with ERROR_INVALID_PARAMETER).
bool ApplyInserts(const char* text, DWORD flags, void* arguments, std::string* out)
{
    const char* const* strings = (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY) ? static_cast<const char* const*>(arguments)
                                                                         : nullptr;
    for (const char* p = text; *p; p++) {
        if (*p != '%') {
            *out += *p;
            continue;
        }
        p++;
        if (*p == '\0')
            break;
        if (*p >= '1' && *p <= '9') {
            int number = *p - '0';
            if (p[1] >= '0' && p[1] <= '9')
                number = number * 10 + (*++p - '0');
            // A va_list cannot be read here: only an argument array is honoured.
            if (!strings)
                return false;
            *out += strings[number - 1];
        } else if (*p == '0') {
            // The text ends here, its line break dropped.
            while (!out->empty() && (out->back() == '\n' || out->back() == '\r'))
                out->pop_back();
            return true;
        } else if (*p == 'n') {
            *out += "\r\n";
        } else {
            *out += *p;
        }
    }
    return true;
}

}  // namespace

DWORD WINAPI FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                            void* arguments)
{
    (void)source;
    (void)languageId;
    winsim::Machine& m = Current();
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return 0;
    }
    if (DWORD fault = m.TakeFault("FormatMessageA", "")) {
        m.lastError = fault;
        return 0;
    }
    const char* text = nullptr;
    auto added = m.messageTexts.find(messageId);
    if (added != m.messageTexts.end())
        text = added->second.c_str();
    for (const MessageText& entry : kSystemMessages) {
        if (entry.code == messageId)
            text = entry.text;
    }
    if (!text) {
        m.lastError = ERROR_MR_MID_NOT_FOUND;
        return 0;
    }
    std::string formatted;
    if (!(flags & FORMAT_MESSAGE_IGNORE_INSERTS)) {
        if (!ApplyInserts(text, flags, arguments, &formatted)) {
            m.lastError = ERROR_INVALID_PARAMETER;
            return 0;
        }
        text = formatted.c_str();
    }
    DWORD length = static_cast<DWORD>(strlen(text));
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // buffer is really the address of the caller's pointer.
        char* block = static_cast<char*>(m.LocalAllocate(length + 1));
        memcpy(block, text, length + 1);
        *reinterpret_cast<char**>(buffer) = block;
        return length;
    }
    if (size <= length) {
        m.lastError = ERROR_INSUFFICIENT_BUFFER;
        return 0;
    }
    memcpy(buffer, text, length + 1);
    return length;
}
