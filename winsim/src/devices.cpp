// The setup API over the simulated machine's devices: device information sets
// taken as snapshots, the device description and service properties, removal
// through the class installer, and the configuration manager's instance ids.
#include <cstring>

#include "winsim/machine.h"

using winsim::Current;

namespace winsim {

// The device gets the next DEVINST from nextDevInst, so ids rise with each Add and are never
// handed out twice here; the returned reference is the stored copy, not the local one.
Device& DeviceState::Add(const std::string& instanceId, const std::string& description, bool hasDescription)
{
    Device device;
    device.devInst = nextDevInst++;
    device.instanceId = instanceId;
    device.description = description;
    device.hasDescription = hasDescription;
    devices.push_back(device);
    return devices.back();
}

Device* DeviceState::Find(DEVINST devInst)
{
    for (Device& device : devices) {
        if (device.devInst == devInst)
            return &device;
    }
    return nullptr;
}

// Instance ids are compared without regard to case, with both sides passed through Upper.
Device* DeviceState::FindById(const std::string& instanceId)
{
    for (Device& device : devices) {
        if (Upper(device.instanceId) == Upper(instanceId))
            return &device;
    }
    return nullptr;
}

// Descriptions must match exactly, case included, and a device without a description never
// matches.
std::vector<std::string> DeviceState::WithDescription(const std::string& description) const
{
    std::vector<std::string> ids;
    for (const Device& device : devices) {
        if (device.hasDescription && device.description == description)
            ids.push_back(device.instanceId);
    }
    return ids;
}

// Writes one line per device in list order, with "(no description)" for a device that has none.
std::string DeviceState::Listing() const
{
    std::string text;
    for (const Device& device : devices)
        text += device.instanceId + " " + (device.hasDescription ? device.description : "(no description)") + "\n";
    return text;
}

}  // namespace winsim

namespace {

// A set handle must be both a live handle of kind DeviceInfoSet and a key in devices.sets; a
// closed handle, or a handle of another kind, fails.
winsim::DeviceInfoSet* FindSet(HDEVINFO set)
{
    winsim::Machine& m = Current();
    uintptr_t value = reinterpret_cast<uintptr_t>(set);
    winsim::Handle* handle = m.GetHandle(value);
    auto it = m.devices.sets.find(value);
    if (!handle || handle->kind != winsim::Handle::DeviceInfoSet || it == m.devices.sets.end())
        return nullptr;
    return &it->second;
}

bool IsMember(const winsim::DeviceInfoSet& set, DEVINST devInst)
{
    for (DEVINST member : set.members) {
        if (member == devInst)
            return true;
    }
    return false;
}

// The checks every call on one element of a set makes, in the order the
// system makes them; null with the last error set when one fails.
winsim::DeviceInfoSet* CheckElement(HDEVINFO set, PSP_DEVINFO_DATA data, winsim::Device** device)
{
    winsim::Machine& m = Current();
    winsim::DeviceInfoSet* found = FindSet(set);
    if (!found) {
        m.lastError = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    // No element at all is a bad parameter; one of the wrong size a bad buffer.
    if (!data) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    if (data->cbSize != sizeof(SP_DEVINFO_DATA)) {
        m.lastError = ERROR_INVALID_USER_BUFFER;
        return nullptr;
    }
    // An element must have been in the set when it was taken; a DEVINST from elsewhere is a bad
    // parameter even if that device exists.
    if (!IsMember(*found, data->DevInst)) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // Removed since the set was taken: the element stays, the device is gone.
    *device = m.devices.Find(data->DevInst);
    if (!*device) {
        m.lastError = ERROR_NO_SUCH_DEVINST;
        return nullptr;
    }
    return found;
}

// GUIDs are compared byte by byte.
bool SameGuid(const GUID& a, const GUID& b)
{
    return memcmp(&a, &b, sizeof(GUID)) == 0;
}

}  // namespace

// Takes a snapshot: the DEVINSTs that match the filters now are stored, and devices added or
// removed later do not change the set.
HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND, DWORD flags)
{
    winsim::Machine& m = Current();
    // Interface lists are not simulated; without a class GUID the list must be of all classes.
    if (flags & DIGCF_DEVICEINTERFACE) {
        m.lastError = ERROR_INVALID_FLAGS;
        return INVALID_HANDLE_VALUE;
    }
    if (!classGuid && !(flags & DIGCF_ALLCLASSES)) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
    }
    if (DWORD fault = m.TakeFault("SetupDiGetClassDevsA", "")) {
        m.lastError = fault;
        return INVALID_HANDLE_VALUE;
    }
    winsim::DeviceInfoSet set;
    for (const winsim::Device& device : m.devices.devices) {
        // DIGCF_PRESENT skips devices that are not present; with DIGCF_ALLCLASSES, the class GUID,
        // whether given or not, does not filter.
        if ((flags & DIGCF_PRESENT) && !device.present)
            continue;
        if (classGuid && !(flags & DIGCF_ALLCLASSES) && !SameGuid(*classGuid, device.classGuid))
            continue;
        // The enumerator is the first component of the instance id ("ROOT").
        if (enumerator && *enumerator &&
            winsim::Upper(device.instanceId.substr(0, device.instanceId.find('\\'))) != winsim::Upper(enumerator))
            continue;
        // Every filter has passed here. An id without a backslash is compared whole, since find
        // returns npos and substr then takes the whole id; an empty enumerator filters nothing.
        set.members.push_back(device.devInst);
    }
    // The handle value doubles as the key of the set in devices.sets, and FindSet checks both.
    uintptr_t value = m.AddHandle(winsim::Handle(winsim::Handle::DeviceInfoSet));
    m.devices.sets[value] = set;
    return reinterpret_cast<HDEVINFO>(value);
}

BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO deviceInfoSet, DWORD memberIndex, PSP_DEVINFO_DATA deviceInfoData)
{
    winsim::Machine& m = Current();
    winsim::DeviceInfoSet* set = FindSet(deviceInfoSet);
    if (!set) {
        m.lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    // Null or mis-sized data is ERROR_INVALID_USER_BUFFER here, not the ERROR_INVALID_PARAMETER
    // that CheckElement gives for null.
    if (!deviceInfoData || deviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA)) {
        m.lastError = ERROR_INVALID_USER_BUFFER;
        return FALSE;
    }
    // The fault is looked for before the index is checked, so it can fail a call that would
    // otherwise have reported ERROR_NO_MORE_ITEMS.
    if (DWORD fault = m.TakeFault("SetupDiEnumDeviceInfo", "")) {
        m.lastError = fault;
        return FALSE;
    }
    if (memberIndex >= set->members.size()) {
        m.lastError = ERROR_NO_MORE_ITEMS;
        return FALSE;
    }
    // Elements of removed devices stay in the set, so indices stay stable.
    DEVINST devInst = set->members[memberIndex];
    const winsim::Device* device = m.devices.Find(devInst);
    // An element whose device was removed still enumerates, with its DEVINST but a zeroed class
    // GUID.
    deviceInfoData->ClassGuid = device ? device->classGuid : GUID{};
    deviceInfoData->DevInst = devInst;
    deviceInfoData->Reserved = 0;
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceRegistryPropertyA(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                              DWORD property, PDWORD propertyRegDataType, PBYTE propertyBuffer,
                                              DWORD propertyBufferSize, PDWORD requiredSize)
{
    winsim::Machine& m = Current();
    winsim::Device* device = nullptr;
    if (!CheckElement(deviceInfoSet, deviceInfoData, &device))
        return FALSE;
    // A null buffer with size 0 is a size query: it passes here, fills requiredSize and then fails
    // with ERROR_INSUFFICIENT_BUFFER.
    if (!propertyBuffer && propertyBufferSize != 0) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    // The fault is looked up with the device's instance id, so a single device can be made to
    // fail.
    if (DWORD fault = m.TakeFault("SetupDiGetDeviceRegistryPropertyA", device->instanceId)) {
        m.lastError = fault;
        return FALSE;
    }
    const std::string* text = nullptr;
    // An empty service string counts as no service.
    if (property == SPDRP_DEVICEDESC && device->hasDescription)
        text = &device->description;
    else if (property == SPDRP_SERVICE && !device->service.empty())
        text = &device->service;
    // A property the device does not have.
    if (!text) {
        m.lastError = ERROR_INVALID_DATA;
        return FALSE;
    }
    // The size counts the NUL, so a description "Disk" needs 5 bytes; *requiredSize is set even
    // when the buffer is too small.
    DWORD needed = static_cast<DWORD>(text->size() + 1);
    if (propertyRegDataType)
        *propertyRegDataType = REG_SZ;
    if (requiredSize)
        *requiredSize = needed;
    if (propertyBufferSize < needed) {
        m.lastError = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
    }
    memcpy(propertyBuffer, text->c_str(), needed);
    return TRUE;
}

BOOL WINAPI SetupDiGetDeviceInfoListDetailA(HDEVINFO deviceInfoSet,
                                            PSP_DEVINFO_LIST_DETAIL_DATA_A deviceInfoSetDetailData)
{
    winsim::Machine& m = Current();
    if (!FindSet(deviceInfoSet)) {
        m.lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (!deviceInfoSetDetailData || deviceInfoSetDetailData->cbSize != sizeof(SP_DEVINFO_LIST_DETAIL_DATA_A)) {
        m.lastError = ERROR_INVALID_USER_BUFFER;
        return FALSE;
    }
    if (DWORD fault = m.TakeFault("SetupDiGetDeviceInfoListDetailA", "")) {
        m.lastError = fault;
        return FALSE;
    }
    // A set of all classes on the local machine.
    deviceInfoSetDetailData->ClassGuid = GUID{};
    deviceInfoSetDetailData->RemoteMachineHandle = nullptr;
    deviceInfoSetDetailData->RemoteMachineName[0] = '\0';
    return TRUE;
}

BOOL WINAPI SetupDiSetClassInstallParamsA(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                          PSP_CLASSINSTALL_HEADER classInstallParams, DWORD classInstallParamsSize)
{
    winsim::Machine& m = Current();
    winsim::DeviceInfoSet* set = nullptr;
    DEVINST target = 0;  // 0: the parameters of the set itself
    // With an element, all of CheckElement's checks apply and the parameters are stored under its
    // DEVINST; without one, they are stored under 0 for the whole set.
    if (deviceInfoData) {
        winsim::Device* device = nullptr;
        set = CheckElement(deviceInfoSet, deviceInfoData, &device);
        if (!set)
            return FALSE;
        target = device->devInst;
    } else {
        set = FindSet(deviceInfoSet);
        if (!set) {
            m.lastError = ERROR_INVALID_HANDLE;
            return FALSE;
        }
    }
    // The fault is looked for before the parameters are validated.
    if (DWORD fault = m.TakeFault("SetupDiSetClassInstallParamsA", "")) {
        m.lastError = fault;
        return FALSE;
    }
    // No parameters clears them.
    if (!classInstallParams) {
        // Clearing requires a size of 0; clearing parameters that were never set still succeeds.
        if (classInstallParamsSize != 0) {
            m.lastError = ERROR_INVALID_PARAMETER;
            return FALSE;
        }
        set->params.erase(target);
        return TRUE;
    }
    if (classInstallParams->cbSize != sizeof(SP_CLASSINSTALL_HEADER)) {
        m.lastError = ERROR_INVALID_USER_BUFFER;
        return FALSE;
    }
    // Only the removal parameters are simulated.
    if (classInstallParams->InstallFunction != DIF_REMOVE || classInstallParamsSize != sizeof(SP_REMOVEDEVICE_PARAMS)) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    const SP_REMOVEDEVICE_PARAMS* remove = reinterpret_cast<const SP_REMOVEDEVICE_PARAMS*>(classInstallParams);
    // Only the global and the configuration-specific scopes are accepted; HwProfile is stored as
    // given.
    if (remove->Scope != DI_REMOVEDEVICE_GLOBAL && remove->Scope != DI_REMOVEDEVICE_CONFIGSPECIFIC) {
        m.lastError = ERROR_INVALID_PARAMETER;
        return FALSE;
    }
    set->params[target] = winsim::InstallParams{DIF_REMOVE, remove->Scope, remove->HwProfile};
    return TRUE;
}

// A device element is required, since CheckElement refuses null data. Only DIF_REMOVE is carried
// out, and any other function reports ERROR_DI_DO_DEFAULT once the element checks pass.
BOOL WINAPI SetupDiCallClassInstaller(DI_FUNCTION installFunction, HDEVINFO deviceInfoSet,
                                      PSP_DEVINFO_DATA deviceInfoData)
{
    winsim::Machine& m = Current();
    winsim::Device* device = nullptr;
    winsim::DeviceInfoSet* set = CheckElement(deviceInfoSet, deviceInfoData, &device);
    if (!set)
        return FALSE;
    if (installFunction != DIF_REMOVE) {
        m.lastError = ERROR_DI_DO_DEFAULT;
        return FALSE;
    }
    // The class installers are 64-bit code: a 32-bit program on 64-bit Windows is refused.
    if (m.windows64 && m.program32Bit) {
        m.lastError = ERROR_IN_WOW64;
        return FALSE;
    }
    // A class installer that refuses the device (a fault naming its instance id).
    if (DWORD fault = m.TakeFault("SetupDiCallClassInstaller", device->instanceId)) {
        m.lastError = fault;
        return FALSE;
    }
    // The element's parameters, else the set's; without any the removal is global.
    winsim::InstallParams params{DIF_REMOVE, DI_REMOVEDEVICE_GLOBAL, 0};
    // Parameters stored for this element take precedence over those stored for the whole set under
    // 0; for example, a set-level CONFIGSPECIFIC and an element-level GLOBAL remove that device
    // globally.
    auto own = set->params.find(device->devInst);
    auto shared = set->params.find(0);
    if (own != set->params.end())
        params = own->second;
    else if (shared != set->params.end())
        params = shared->second;
    // Removed from one hardware profile only: the device stays on the machine.
    if (params.scope == DI_REMOVEDEVICE_CONFIGSPECIFIC)
        return TRUE;
    // The id is copied out before the device's record is erased from the machine's list.
    std::string id = device->instanceId;
    // The device leaves the machine, but its DEVINST stays in every set that holds it, so later
    // element calls on it fail with ERROR_NO_SUCH_DEVINST.
    for (auto it = m.devices.devices.begin(); it != m.devices.devices.end(); ++it) {
        if (it->devInst == device->devInst) {
            m.devices.devices.erase(it);
            break;
        }
    }
    // A removal that needs a restart leaves DI_NEEDREBOOT in the set's flags for this element,
    // which SetupDiGetDeviceInstallParamsA then reads back.
    if (device->removalNeedsRestart)
        set->installFlags[device->devInst] |= DI_NEEDREBOOT;
    // removed keeps the instance ids in the order the devices were removed.
    m.devices.removed.push_back(id);
    return TRUE;
}

// Unlike CheckElement, this needs only set membership, not a live device, and looks for no fault;
// without an element the flags are always 0.
BOOL WINAPI SetupDiGetDeviceInstallParamsA(HDEVINFO deviceInfoSet, PSP_DEVINFO_DATA deviceInfoData,
                                           PSP_DEVINSTALL_PARAMS_A deviceInstallParams)
{
    winsim::Machine& m = Current();
    winsim::DeviceInfoSet* set = FindSet(deviceInfoSet);
    if (!set) {
        m.lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    if (!deviceInstallParams || deviceInstallParams->cbSize != sizeof(SP_DEVINSTALL_PARAMS_A) ||
        (deviceInfoData && deviceInfoData->cbSize != sizeof(SP_DEVINFO_DATA))) {
        m.lastError = ERROR_INVALID_USER_BUFFER;
        return FALSE;
    }
    // Without an element, the set's own parameters. An element keeps its parameters
    // after its device was removed, until the set is destroyed.
    DWORD flags = 0;
    if (deviceInfoData) {
        if (!IsMember(*set, deviceInfoData->DevInst)) {
            m.lastError = ERROR_INVALID_PARAMETER;
            return FALSE;
        }
        auto found = set->installFlags.find(deviceInfoData->DevInst);
        if (found != set->installFlags.end())
            flags = found->second;
    }
    // The whole structure is zeroed and cbSize then restored, so only Flags carries state.
    memset(deviceInstallParams, 0, sizeof *deviceInstallParams);
    deviceInstallParams->cbSize = sizeof *deviceInstallParams;
    deviceInstallParams->Flags = flags;
    return TRUE;
}

// The set is dropped along with its parameters and install flags, and its handle is closed, so
// FindSet refuses the value afterwards.
BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet)
{
    winsim::Machine& m = Current();
    if (!FindSet(deviceInfoSet)) {
        m.lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    uintptr_t value = reinterpret_cast<uintptr_t>(deviceInfoSet);
    m.devices.sets.erase(value);
    m.CloseHandleValue(value);
    return TRUE;
}

// The checks run in this order: flags, then pointer and machine, then fault, then device; a
// removed device's DEVINST gives CR_INVALID_DEVNODE.
CONFIGRET WINAPI CM_Get_Device_ID_ExA(DEVINST devInst, PCHAR buffer, ULONG bufferLen, ULONG flags, HMACHINE machine)
{
    winsim::Machine& m = Current();
    if (flags != 0)
        return CR_INVALID_FLAG;
    // Only the local machine (no handle) is simulated.
    if (!buffer || machine)
        return CR_INVALID_POINTER;
    // A fault's code is a CONFIGRET here.
    if (DWORD fault = m.TakeFault("CM_Get_Device_ID_ExA", ""))
        return fault;
    const winsim::Device* device = m.devices.Find(devInst);
    if (!device)
        return CR_INVALID_DEVNODE;
    // The buffer must hold the id and its NUL, so a 20-character id needs a bufferLen of 21;
    // unlike the setup calls, this call does not report the size needed.
    if (bufferLen < device->instanceId.size() + 1)
        return CR_BUFFER_SMALL;
    memcpy(buffer, device->instanceId.c_str(), device->instanceId.size() + 1);
    return CR_SUCCESS;
}
