// What the probe's files share: the poison values, the way a case is printed, the
// scratch key, and the cases of each domain in the order main runs them.
//
// Output, one line per case: "<case> <what the call returned and left behind>".
// "err=" is the last error, shown for the calls that report through it (never
// after a Reg* call, which returns its code). Buffers show their bytes: '.' is a
// poisoned byte the call did not touch, "\0" a NUL, "\xNN" anything else.
#pragma once

#include "platform/win32.h"

#include <stddef.h>

#include <string>

namespace probe {

const DWORD kPoison = 0xdeadbeef;
const BYTE kFill = 0xcc;
HKEY const kPoisonKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x5a5a5a50));
void* const kPoisonPointer = reinterpret_cast<void*>(static_cast<ULONG_PTR>(0x5a5a5a50));
const char kScratch[] = "SOFTWARE\\PellsweepProbe";

// Services every fresh Wine prefix has: PlugPlay runs from boot, StiSvc has never run.
const char kRunningService[] = "PlugPlay";
const char kIdleService[] = "StiSvc";

// ---------------------------------------------------------------- output (output.cpp)

extern int g_cases;

void Line(const char* name, const char* format, ...);
std::string Escape(const void* bytes, size_t size);
// A DWORD out-parameter: its value, or "untouched" when the call left the poison.
std::string D(DWORD value);
std::string Hex(DWORD value);
unsigned Err();

// UTF-16 text, made from UTF-8 (the probe writes no wide literals: natively wchar_t has
// 32 bits) and shown unit by unit: printable ASCII as it is, any other unit as <xxxx>,
// a poisoned unit as '.'.
typedef std::basic_string<WCHAR> Wide;
const WCHAR kWidePoison = 0xcccc;
Wide W(const std::string& utf8);
std::string Show(const WCHAR* text, size_t length);
// A last error as the cases print it: "untouched" when the call left the poison.
std::string Error(unsigned code);

// The restart's pending renames (Session Manager's PendingFileRenameOperations), set
// aside while the cases schedule their own and put back as found, so that the probe
// leaves no restart work behind (files.cpp).
extern const char kPendingValue[];
class PendingSetAside {
public:
    PendingSetAside();
    ~PendingSetAside();
    PendingSetAside(const PendingSetAside&) = delete;
    PendingSetAside& operator=(const PendingSetAside&) = delete;
    HKEY Session() const { return session_; }

private:
    HKEY session_ = nullptr;
    std::string saved_;
    DWORD savedType_ = 0;
    bool hadValue_ = false;
};

// A BOOL call's result and last error, taken at once so that later calls cannot touch them.
struct Outcome {
    BOOL result;
    unsigned error;
};

inline Outcome Took(BOOL result)
{
    return Outcome{result, Err()};
}

// ---------------------------------------------------------------- the scratch key (registry.cpp)

std::string Sub(const char* rest);
HKEY Create(const char* rest);
void Close(HKEY key);
void SetRaw(HKEY key, const char* name, DWORD type, const void* data, DWORD size);
void SetSz(HKEY key, const char* name, const char* text);
// Opens kScratch\rest and reports the outcome; the handle comes back for later cases.
HKEY OpenCase(const char* name, HKEY root, const char* subKey);
// Every subkey name by index until the enumeration ends, and the code that ended it.
std::string SubkeyList(HKEY key);

// ---------------------------------------------------------------- the cases, one file per domain

// registry.cpp
void RegistrySetup();
void OpenCases();
void QueryCases();
void WideQueryCases();
void EnumKeyCases();
void EnumValueCases();
void DeleteValueCases();
void DeleteKeyCases();
void MultiStringCases();
void DeletedKeyCases();
void RegistryCleanup();

// registry_names.cpp
void NameCases();

// registry_views.cpp
void ViewCases();
void SharedViewCases();

// registry_links.cpp
void LinkCases();

// security.cpp
void HandleRightsCases();
void PrivilegeCases();
void NamedSecurityCases();

// services.cpp
void ServiceCases();

// processes.cpp
void ProcessCases();

// devices.cpp
void SetupCases();

// com.cpp
void ComCases();

// files.cpp
void FileSetup();
void FindCases();
void DeleteFileCases();
void RemoveDirectoryCases();
void SetAttributesCases();
void LengthCases();
void PendingCases();
void FileCleanup();

// files_wide.cpp
void WideFileCases();
// A W path's attributes, or "missing(<error>)".
std::string AttrW(const Wide& path);
// Every entry a W listing yields, as "name:attributes", and how the listing ended.
void ListW(const char* name, const Wide& pattern);
// Removes a tree below a "\\?\" path, whatever names, lengths and attributes it holds.
void RemoveTreeW(const Wide& verbatim);

// files_write.cpp
void CurrentDirectoryCases();
void ModuleNameCases();
void CreateWriteCases();
void CopyCases();

}  // namespace probe
