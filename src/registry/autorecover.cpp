// The WMI service's list of MOF files to compile again when it rebuilds its
// repository: the suite's entries leave it.
#include "registry/autorecover.h"

#include <list>
#include <string>
#include <vector>

#include "platform/change.h"
#include "platform/handles.h"
#include "platform/win32.h"
#include "registry/multi_string.h"
#include "wmi/wmi_run_log.h"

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
            LowerCaseText(shortPath);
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
