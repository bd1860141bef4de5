// The WMI service's list of MOF files to compile again when it rebuilds its
// repository: the suite's entries leave it.
#include "registry/autorecover.h"

#include <list>
#include <string>
#include <vector>

#include "platform/change.h"
#include "platform/handles.h"
#include "platform/win32.h"
#include "wmi/wmi_run_log.h"

// ===================== BEGIN stand-in for the shared multi-string functions =====================
// StringList, ReadRegString, ReadRegMultiString and WriteRegMultiString belong to
// the registry's multi-string module, which is not on this branch yet. This
// block keeps their names and signatures and goes when that module is merged.
namespace {

typedef std::list<std::string> StringList;

// Lower-cases ASCII letters only, which leaves the trail bytes of a double-byte
// code page alone; the shared module lower-cases by the code page's own rules.
void LowerText(std::string& text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

LONG ReadValueData(HKEY root, const char* keyPath, const char* valueName, std::vector<char>* data)
{
    RegKey key;
    LONG code = key.Open(root, keyPath);
    if (code != ERROR_SUCCESS)
        return code;
    DWORD size = 0;
    code = RegQueryValueExA(key.Get(), valueName, nullptr, nullptr, nullptr, &size);
    if (code != ERROR_SUCCESS)
        return code;
    data->assign(size, '\0');
    code = RegQueryValueExA(key.Get(), valueName, nullptr, nullptr, reinterpret_cast<LPBYTE>(data->data()), &size);
    // The data is read no further than its end, terminated or not.
    data->resize(code == ERROR_SUCCESS ? size : 0);
    return code;
}

LONG ReadRegString(HKEY root, const char* keyPath, const char* valueName, std::string& text)
{
    std::vector<char> data;
    LONG code = ReadValueData(root, keyPath, valueName, &data);
    if (code != ERROR_SUCCESS)
        return code;
    std::string value(data.begin(), data.end());
    value.resize(value.find('\0') == std::string::npos ? value.size() : value.find('\0'));
    LowerText(value);
    text = value;
    return ERROR_SUCCESS;
}

LONG ReadRegMultiString(HKEY root, const char* keyPath, const char* valueName, StringList& list)
{
    std::vector<char> data;
    LONG code = ReadValueData(root, keyPath, valueName, &data);
    if (code != ERROR_SUCCESS)
        return code;
    size_t position = 0;
    while (position < data.size() && data[position] != '\0') {
        size_t end = position;
        while (end < data.size() && data[end] != '\0')
            end++;
        std::string entry(data.begin() + static_cast<long>(position), data.begin() + static_cast<long>(end));
        LowerText(entry);
        list.push_back(entry);
        position = end + 1;
    }
    return ERROR_SUCCESS;
}

LONG WriteRegMultiString(HKEY root, const char* keyPath, const char* valueName, const StringList& list)
{
    RegKey key;
    LONG code = key.Open(root, keyPath);
    if (code != ERROR_SUCCESS)
        return code;
    std::vector<BYTE> data;
    for (const std::string& entry : list) {
        data.insert(data.end(), entry.begin(), entry.end());
        data.push_back(0);
    }
    data.push_back(0);
    return change::RegSetValueExA(key.Get(), valueName, 0, REG_MULTI_SZ, data.data(),
                                  static_cast<DWORD>(data.size()));
}

}  // namespace
// ====================== END stand-in for the shared multi-string functions ======================

namespace {

const char* const kXqsKeyPath = "SOFTWARE\\Qarvex\\XQS";
const char* const kXqsVersionName = "Version";
const char* const kXqsPathName = "XQSPath";
const char* const kCimomKeyPath = "SOFTWARE\\Microsoft\\WBEM\\CIMOM";
const char* const kAutorecoverValue = "Autorecover MOFs";
// The suite's MOF files, wherever they were compiled from.
const char* const kSuiteMofFiles[] = {"hwbios.mof", "xqsevent.mof"};

bool BeginsWith(const std::string& entry, const std::string& start)
{
    // An empty path is no path: it would match every entry and empty the list.
    return !start.empty() && entry.compare(0, start.size(), start) == 0;
}

}  // namespace

int RemoveAutorecoverEntries()
{
    std::string version;
    if (ReadRegString(HKEY_LOCAL_MACHINE, kXqsKeyPath, kXqsVersionName, version) != ERROR_SUCCESS)
        return 0;
    std::string versionKeyPath = std::string(kXqsKeyPath) + "\\" + version;
    std::string installPath;
    if (ReadRegString(HKEY_LOCAL_MACHINE, versionKeyPath.c_str(), kXqsPathName, installPath) != ERROR_SUCCESS)
        return 0;

    // MOF files may have been recorded under the 8.3 form of the install path.
    std::string shortPath = installPath;
    if (!installPath.empty()) {
        std::vector<char> buffer(installPath.size() + 1);
        DWORD length = GetShortPathNameA(installPath.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length > 0 && length < buffer.size()) {
            shortPath.assign(buffer.data(), length);
            LowerText(shortPath);
        }
    }

    StringList list;
    if (ReadRegMultiString(HKEY_LOCAL_MACHINE, kCimomKeyPath, kAutorecoverValue, list) != ERROR_SUCCESS)
        return 0;
    for (auto entry = list.begin(); entry != list.end();) {
        // Entries are lower-cased on reading, so these tests ignore case.
        bool suite = BeginsWith(*entry, installPath) || BeginsWith(*entry, shortPath);
        for (const char* mof : kSuiteMofFiles)
            suite = suite || entry->find(mof) != std::string::npos;
        if (!suite) {
            ++entry;
            continue;
        }
        WmiLog("Remove MOF entry:  ", entry->c_str(), 0);
        entry = list.erase(entry);
    }
    // Written back whether or not anything went: the whole list, lower-cased.
    return WriteRegMultiString(HKEY_LOCAL_MACHINE, kCimomKeyPath, kAutorecoverValue, list) == ERROR_SUCCESS ? 1 : 0;
}
