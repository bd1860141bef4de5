#include "devices/device_removal.h"

#include <string.h>

#include "platform/change.h"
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

// Outcome lines go to the application log and the console alike.
void Report(const char* text)
{
    LogMessage(text);
    ConsolePrintf("\n%s", text);
}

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

}  // namespace

int RemoveDeviceByName(const char* name)
{
    OSVERSIONINFOA version;
    memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version)) {
        LogDebug("Failed to find OS Version in RemoveDeviceByName");
        return 0;
    }
    if (version.dwMajorVersion <= 4) {
        // Named after I2C whatever the device: -r was its first caller.
        const char* text = "Removing the legacy SMBUS (I2C) device driver is only supported on W2K and above";
        ConsolePrintf("\n%s", text);
        LogMessage(text);
        LogDebug("RemoveDeviceByName beleives that NT 4 and below is running");
        return 0;
    }

    // By full path: a SETUPAPI.DLL beside the program would otherwise run as administrator.
    HMODULE setupApi = LoadSystemLibrary("SETUPAPI.DLL");
    if (!setupApi) {
        const char* text = "Failed to load SETUPAPI.DLL";
        LogMessage(text);
        LogDebug(text);
        ConsolePrintf("\n%s", text);
        return 0;
    }
    SetupApi api;
    if (!FindEntryPoints(setupApi, &api)) {
        FreeLibrary(setupApi);
        const char* text = "Failed to dynamically load SETUPDI functions";
        LogMessage(text);
        LogDebug(text);
        ConsolePrintf("\n%s", text);
        return 0;
    }
    // The library stays loaded from here on, for the rest of the process.

    char message[kMessageSize];
    DeviceInfoList list(api.destroyDeviceInfoList,
                        api.getClassDevs(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES));
    if (!list.Valid()) {
        FormatText(message, sizeof message, "SCM Unable to get an HDEVINFO handle while attempting to remove device %s",
                   name);
        LogDebug(message);
        FormatText(message, sizeof message, "Unable to SCM device list for %s device", name);
        Report(message);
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

        SP_REMOVEDEVICE_PARAMS params;
        memset(&params, 0, sizeof params);
        params.ClassInstallHeader.cbSize = sizeof params.ClassInstallHeader;
        params.ClassInstallHeader.InstallFunction = DIF_REMOVE;
        params.Scope = DI_REMOVEDEVICE_GLOBAL;
        params.HwProfile = 0;
        api.setClassInstallParams(list.Get(), &device, &params.ClassInstallHeader, sizeof params);
        matched = true;
        // A refusal (ERROR_IN_WOW64 for a 32-bit program on 64-bit Windows, a driver
        // that will not unload) leaves the device in place: it is not reported as removed.
        if (!change::SetupDiCallClassInstaller(api.callClassInstaller, DIF_REMOVE, list.Get(), &device)) {
            DWORD error = GetLastError();
            FormatText(message, sizeof message, "The class installer did not remove device %s: %lu", name,
                       static_cast<unsigned long>(error));
            LogDebug(message);
            FormatText(message, sizeof message, "Unable to remove device %s SCM entry", name);
            Report(message);
            continue;
        }
        FormatText(message, sizeof message, "Removed device %s SCM entry", name);
        Report(message);
        found = true;
        if (RemovalNeedsRestart(api, list.Get(), &device)) {
            FormatText(message, sizeof message, "The removal of device %s is finished when Windows restarts", name);
            Report(message);
            change::NoteRestartNeeded();
        }
    }
    list.Close();

    if (found)
        return 1;
    if (matched)
        return 0;
    FormatText(message, sizeof message, "Unable to find device %s SCM entry", name);
    Report(message);
    return 0;
}
