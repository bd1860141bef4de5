// The WMI service's list of MOF files to compile again when it rebuilds its
// repository: the suite's entries leave it.
#include "registry/autorecover.h"

#include <list>
#include <string>
#include <vector>

#include "platform/change.h"
#include "platform/handles.h"
#include "platform/win32.h"
#include "platform/wow64.h"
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

// The agent layer's install path as one registry view records it, lower-cased, and its 8.3 form.
struct InstallPath {
    std::string path;
    std::string shortPath;
};

bool ReadInstallPath(REGSAM view, InstallPath& install)
{
    std::string version;
    if (ReadRegString(HKEY_LOCAL_MACHINE, kXqsKeyPath, kXqsVersionName, version, view) != ERROR_SUCCESS)
        return false;
    std::string versionKeyPath = std::string(kXqsKeyPath) + "\\" + version;
    if (ReadRegString(HKEY_LOCAL_MACHINE, versionKeyPath.c_str(), kXqsPathName, install.path, view) != ERROR_SUCCESS)
        return false;
    // MOF files may have been recorded under the 8.3 form of the install path.
    install.shortPath = install.path;
    if (!install.path.empty()) {
        std::vector<char> buffer(install.path.size() + 1);
        DWORD length = GetShortPathNameA(install.path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length > 0 && length < buffer.size()) {
            install.shortPath.assign(buffer.data(), length);
            LowerCaseText(install.shortPath);
        }
    }
    return true;
}

bool IsSuiteEntry(const std::string& entry, const std::vector<InstallPath>& installs)
{
    // Entries are lower-cased on reading, so these tests ignore case.
    for (const InstallPath& install : installs) {
        if (BeginsWith(entry, install.path) || BeginsWith(entry, install.shortPath))
            return true;
    }
    for (const char* mof : kSuiteMofFiles) {
        if (entry.find(mof) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

int RemoveAutorecoverEntries()
{
    // A 64-bit program on 64-bit Windows finds the agent layer and the list in
    // either view: every install path found applies to the list of each view.
    RegistryViews views = GetRegistryViews();
    std::vector<InstallPath> installs;
    for (size_t v = 0; v < views.count; v++) {
        InstallPath install;
        if (ReadInstallPath(views.view[v], install))
            installs.push_back(install);
    }
    if (installs.empty())
        return 0;

    size_t listsRead = 0;
    bool writeFailed = false;
    for (size_t v = 0; v < views.count; v++) {
        StringList list;
        if (ReadRegMultiString(HKEY_LOCAL_MACHINE, kCimomKeyPath, kAutorecoverValue, list, views.view[v]) !=
            ERROR_SUCCESS)
            continue;
        listsRead++;
        for (auto entry = list.begin(); entry != list.end();) {
            if (!IsSuiteEntry(*entry, installs)) {
                ++entry;
                continue;
            }
            WmiLog("Remove MOF entry:  ", entry->c_str(), 0);
            entry = list.erase(entry);
        }
        // Written back whether or not anything went: the whole list, lower-cased.
        if (WriteRegMultiString(HKEY_LOCAL_MACHINE, kCimomKeyPath, kAutorecoverValue, list, views.view[v]) !=
            ERROR_SUCCESS)
            writeFailed = true;
    }
    return listsRead > 0 && !writeFailed ? 1 : 0;
}
