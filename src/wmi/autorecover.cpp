// The WMI service's list of MOF files to compile again when it rebuilds its
// repository: the suite's entries leave it.
#include "wmi/autorecover.h"

#include <list>
#include <string>
#include <vector>

#include "files/file_tables.h"
#include "files/install_locations.h"
#include "output/text.h"
#include "platform/change.h"
#include "platform/full_path.h"
#include "platform/handles.h"
#include "platform/registry_value.h"
#include "platform/win32.h"
#include "platform/wow64.h"
#include "registry/multi_string.h"
#include "wmi/wmi_run_log.h"
#include "wmi/wmi_tables.h"

namespace {

// The agent layer's install path as one registry view records it, lower-cased, and its
// 8.3 form, in UTF-16 as the list's entries are read.
struct InstallPath {
    NameText path;
    NameText shortPath;
};

// The path as read, without trailing backslashes and lower-cased as the entries are,
// when the directory step would accept it as an install directory; otherwise empty,
// with one line in the run log saying why.
NameText CheckedPath(const NameText& path)
{
    NameText resolved;
    const char* problem = CheckInstallPath(path, &resolved, false);
    if (problem) {
        WmiLog(FormatPathLine("Ignoring the install path %s: %s", ShownName(path).c_str(), problem).c_str(), nullptr,
               0);
        return NameText();
    }
    NameText checked = path;
    while (!checked.empty() && checked.back() == '\\')
        checked.pop_back();
    LowerCaseText(checked);
    return checked;
}

// A value of the agent layer's keys, as Windows stores it: the version names a key.
bool ReadSuiteValue(const NameText& keyPath, const char* valueName, NameText* text, REGSAM view)
{
    RegKey key;
    return key.Open(HKEY_LOCAL_MACHINE, keyPath.c_str(), view) == ERROR_SUCCESS &&
           ReadValueWide(key.Get(), valueName, text);
}

bool ReadInstallPath(REGSAM view, InstallPath& install)
{
    NameText version;
    NameText path;
    if (!ReadSuiteValue(WidenName(kXqsKey), kXqsVersionValue, &version, view) ||
        !ReadSuiteValue(WidenName(kXqsKey) + version, kXqsPathValue, &path, view))
        return false;
    // Entries under the path are removed: it must be one the directory step would remove.
    install.path = CheckedPath(path);
    if (install.path.empty())
        return true;
    // MOF files may have been recorded under the 8.3 form of the install path.
    std::vector<WCHAR> buffer(path.size() + 1);
    DWORD length = GetShortPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    NameText shortPath(buffer.data(), length > 0 && length < buffer.size() ? length : 0);
    install.shortPath = shortPath.empty() || shortPath == path ? install.path : CheckedPath(shortPath);
    return true;
}

bool IsSuiteEntry(const NameText& entry, const std::vector<InstallPath>& installs)
{
    // Entries are lower-cased on reading, so these tests ignore case. "c:\xq services2\a.mof"
    // is not under "c:\xq services"; a refused (empty) path holds nothing, not every entry.
    for (const InstallPath& install : installs) {
        if (IsSameOrBelow(entry, install.path) || IsSameOrBelow(entry, install.shortPath))
            return true;
    }
    for (size_t i = 0; i < kSuiteMofFileCount; i++) {
        if (FindText(entry, kSuiteMofFiles[i]) != NameText::npos)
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
    // With the agent layer's keys gone (a second run, or its uninstaller removed them)
    // no path matches, but the entries naming the suite's MOF files still go.
    bool pathKnown = !installs.empty();

    size_t listsRead = 0;
    bool writeFailed = false;
    for (size_t v = 0; v < views.count; v++) {
        StringList list;
        if (ReadRegMultiString(HKEY_LOCAL_MACHINE, kCimomKeyPath, kAutorecoverValue, list, views.view[v]) !=
            ERROR_SUCCESS)
            continue;
        listsRead++;
        bool removed = false;
        for (auto entry = list.begin(); entry != list.end();) {
            if (!IsSuiteEntry(*entry, installs)) {
                ++entry;
                continue;
            }
            WmiLog("Remove MOF entry:  ", ShownName(*entry).c_str(), 0);
            entry = list.erase(entry);
            removed = true;
        }
        // Written back whether or not anything went: the whole list, lower-cased. Once the
        // agent layer is gone only a removal writes it, so that a clean server's preview
        // plans nothing here.
        if ((pathKnown || removed) && WriteRegMultiString(HKEY_LOCAL_MACHINE, kCimomKeyPath, kAutorecoverValue, list, views.view[v]) !=
            ERROR_SUCCESS)
            writeFailed = true;
    }
    return listsRead > 0 && !writeFailed ? 1 : 0;
}
