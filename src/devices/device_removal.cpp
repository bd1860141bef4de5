#include "devices/device_removal.h"

#include <string.h>

#include "platform/change.h"
#include "platform/handles.h"
#include "platform/system_library.h"
#include "platform/win32.h"
#include "output/log.h"
#include "output/text.h"

// The sizes a 32-bit system checks; the 64-bit build has its own.
static_assert(sizeof(void*) != 4 || sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes on 32-bit Windows");
static_assert(sizeof(void*) != 4 || sizeof(SP_DEVINFO_DATA) == 28, "SP_DEVINFO_DATA is 28 bytes on 32-bit Windows");
static_assert(sizeof(void*) != 4 || sizeof(SP_REMOVEDEVICE_PARAMS) == 16,
              "SP_REMOVEDEVICE_PARAMS is 16 bytes on 32-bit Windows");
static_assert(sizeof(SP_CLASSINSTALL_HEADER) == 8, "SP_CLASSINSTALL_HEADER is 8 bytes");

namespace {

// The setup API is not linked: it is absent from systems older than Windows 2000.
struct SetupApi {
    decltype(&SetupDiGetClassDevsA) getClassDevs;
    decltype(&SetupDiEnumDeviceInfo) enumDeviceInfo;
    decltype(&SetupDiGetDeviceRegistryPropertyA) getDeviceRegistryProperty;
    decltype(&SetupDiGetDeviceInfoListDetailA) getDeviceInfoListDetail;
    decltype(&SetupDiSetClassInstallParamsA) setClassInstallParams;
    decltype(&SetupDiCallClassInstaller) callClassInstaller;
    decltype(&SetupDiGetDeviceInstallParamsA) getDeviceInstallParams;
    decltype(&SetupDiDestroyDeviceInfoList) destroyDeviceInfoList;
    decltype(&CM_Get_Device_ID_ExA) getDeviceId;
};

// All nine or nothing: a library that lacks one is not the one this code was written for.
bool FindEntryPoints(HMODULE module, SetupApi* api)
{
    api->getClassDevs = GetEntryPoint<decltype(&SetupDiGetClassDevsA)>(module, "SetupDiGetClassDevsA");
    api->enumDeviceInfo = GetEntryPoint<decltype(&SetupDiEnumDeviceInfo)>(module, "SetupDiEnumDeviceInfo");
    api->getDeviceRegistryProperty = GetEntryPoint<decltype(&SetupDiGetDeviceRegistryPropertyA)>(
        module, "SetupDiGetDeviceRegistryPropertyA");
    api->getDeviceInfoListDetail =
        GetEntryPoint<decltype(&SetupDiGetDeviceInfoListDetailA)>(module, "SetupDiGetDeviceInfoListDetailA");
    api->setClassInstallParams =
        GetEntryPoint<decltype(&SetupDiSetClassInstallParamsA)>(module, "SetupDiSetClassInstallParamsA");
    api->callClassInstaller = GetEntryPoint<decltype(&SetupDiCallClassInstaller)>(module, "SetupDiCallClassInstaller");
    api->getDeviceInstallParams =
        GetEntryPoint<decltype(&SetupDiGetDeviceInstallParamsA)>(module, "SetupDiGetDeviceInstallParamsA");
    api->destroyDeviceInfoList =
        GetEntryPoint<decltype(&SetupDiDestroyDeviceInfoList)>(module, "SetupDiDestroyDeviceInfoList");
    api->getDeviceId = GetEntryPoint<decltype(&CM_Get_Device_ID_ExA)>(module, "CM_Get_Device_ID_ExA");
    return api->getClassDevs && api->enumDeviceInfo && api->getDeviceRegistryProperty &&
           api->getDeviceInfoListDetail && api->setClassInstallParams && api->callClassInstaller &&
           api->getDeviceInstallParams && api->destroyDeviceInfoList && api->getDeviceId;
}

// The device information list, destroyed through the loaded entry point.
class DeviceInfoList {
public:
    DeviceInfoList(decltype(&SetupDiDestroyDeviceInfoList) destroy, HDEVINFO list) : destroy_(destroy), list_(list) {}
    ~DeviceInfoList() { Close(); }
    DeviceInfoList(const DeviceInfoList&) = delete;
    DeviceInfoList& operator=(const DeviceInfoList&) = delete;

    bool Valid() const { return list_ != INVALID_HANDLE_VALUE; }
    HDEVINFO Get() const { return list_; }
    void Close()
    {
        if (Valid())
            destroy_(list_);
        list_ = INVALID_HANDLE_VALUE;
    }

private:
    decltype(&SetupDiDestroyDeviceInfoList) destroy_;
    HDEVINFO list_;
};

// The description of one device into a 256-byte buffer. False when it cannot
// be read, does not fit, or holds no NUL: such a device never matches.
bool ReadDescription(const SetupApi& api, HDEVINFO list, SP_DEVINFO_DATA* device, char* description, DWORD size)
{
    memset(description, 0, size);
    if (!api.getDeviceRegistryProperty(list, device, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<PBYTE>(description),
                                       size, nullptr))
        return false;
    return memchr(description, '\0', size) != nullptr;
}

// A device whose driver could not be unloaded is removed, and gone only after a restart:
// the class installer says so in the element's installation flags.
bool RemovalNeedsRestart(const SetupApi& api, HDEVINFO list, SP_DEVINFO_DATA* device)
{
    SP_DEVINSTALL_PARAMS_A params;
    memset(&params, 0, sizeof params);
    params.cbSize = sizeof params;
    if (!api.getDeviceInstallParams(list, device, &params))
        return false;
    return (params.Flags & (DI_NEEDRESTART | DI_NEEDREBOOT)) != 0;
}

// Windows 2000 or later: NT 4 and older have no setup API to remove devices with.
bool HasSetupApi()
{
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) {
        LogDebug("Failed to find OS Version in RemoveDeviceByName");
        return false;
    }
    if (version.dwMajorVersion <= 4) {
        // Named after I2C whatever the device: -r was its first caller.
        const char* text = "Removing the legacy SMBUS (I2C) device driver is only supported on W2K and above";
        ConsolePrintf("\n%s", text);
        LogMessage(text);
        LogDebug("RemoveDeviceByName beleives that NT 4 and below is running");
        return false;
    }
    return true;
}

// A setup API that cannot be used: in both logs and on the console.
void ReportSetupApiFailure(const char* text)
{
    LogMessage(text);
    LogDebug(text);
    ConsolePrintf("\n%s", text);
}

// SETUPAPI.DLL from the system directory with all its entry points. Once they are
// found the library stays loaded, for the rest of the process.
bool LoadSetupApi(SetupApi* api)
{
    // By full path: a SETUPAPI.DLL beside the program would otherwise run as administrator.
    SystemLibrary setupApi("SETUPAPI.DLL");
    if (!setupApi.Valid()) {
        ReportSetupApiFailure("Failed to load SETUPAPI.DLL");
        return false;
    }
    if (!FindEntryPoints(setupApi.Get(), api)) {
        setupApi.Close();
        ReportSetupApiFailure("Failed to dynamically load SETUPDI functions");
        return false;
    }
    setupApi.Release();
    return true;
}

// Hands one matching device to its class installer for removal; true when it is removed.
bool RemoveDevice(const SetupApi& api, HDEVINFO list, SP_DEVINFO_DATA* device, const char* name)
{
    SP_REMOVEDEVICE_PARAMS params;
    memset(&params, 0, sizeof params);
    params.ClassInstallHeader.cbSize = sizeof params.ClassInstallHeader;
    params.ClassInstallHeader.InstallFunction = DIF_REMOVE;
    params.Scope = DI_REMOVEDEVICE_GLOBAL;
    params.HwProfile = 0;
    api.setClassInstallParams(list, device, &params.ClassInstallHeader, sizeof params);
    char message[kMessageSize];
    // A refusal (ERROR_IN_WOW64 for a 32-bit program on 64-bit Windows, a driver
    // that will not unload) leaves the device in place: it is not reported as removed.
    if (!change::SetupDiCallClassInstaller(api.callClassInstaller, DIF_REMOVE, list, device)) {
        DWORD error = GetLastError();
        FormatLine(message, sizeof message, "The class installer did not remove device %s: %lu", name,
                   static_cast<unsigned long>(error));
        LogDebug(message);
        FormatLine(message, sizeof message, "Unable to remove device %s SCM entry", name);
        ReportLine(message);
        return false;
    }
    FormatLine(message, sizeof message, "Removed device %s SCM entry", name);
    ReportLine(message);
    if (RemovalNeedsRestart(api, list, device)) {
        FormatLine(message, sizeof message, "The removal of device %s is finished when Windows restarts", name);
        ReportLine(message);
        change::NoteRestartNeeded();
    }
    return true;
}

}  // namespace

int RemoveDeviceByName(const char* name)
{
    SetupApi api;
    if (!HasSetupApi() || !LoadSetupApi(&api))
        return 0;

    char message[kMessageSize];
    DeviceInfoList list(api.destroyDeviceInfoList,
                        api.getClassDevs(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
    if (!list.Valid()) {
        FormatLine(message, sizeof message, "SCM Unable to get an HDEVINFO handle while attempting to remove device %s",
                   name);
        LogDebug(message);
        FormatLine(message, sizeof message, "Unable to SCM device list for %s device", name);
        ReportLine(message);
        return 0;
    }

    bool found = false;    // a matching device was removed
    bool matched = false;  // a device matched, removed or not
    for (DWORD index = 0;; index++) {
        SP_DEVINFO_DATA device;
        memset(&device, 0, sizeof device);
        device.cbSize = sizeof device;
        if (!api.enumDeviceInfo(list.Get(), index, &device))
            break;
        char description[kPathSize];
        if (!ReadDescription(api, list.Get(), &device, description, sizeof description))
            continue;
        // The whole text, byte for byte: "i2c" and "LEGACY_I2C" are other devices.
        if (strcmp(description, name) != 0)
            continue;
        matched = true;
        if (RemoveDevice(api, list.Get(), &device, name))
            found = true;
    }
    list.Close();

    if (found)
        return 1;
    if (matched)
        return 0;
    FormatLine(message, sizeof message, "Unable to find device %s SCM entry", name);
    ReportLine(message);
    return 0;
}
