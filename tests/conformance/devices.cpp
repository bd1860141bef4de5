// The setup API: device lists, their elements and properties, with wrong sizes and handles.
#include "probe.h"

#include <string.h>

namespace probe {

void SetupCases()
{
    // Each call is preceded by SetLastError(kPoison), so a logged error equal to kPoison means the
    // call left the thread's last error alone.
    SetLastError(kPoison);
    // No class GUID and no DIGCF_ALLCLASSES. The list is destroyed only if a real handle came
    // back.
    HDEVINFO none = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT);
    Line("setup.classdevs.no_class", "handle=%s err=%s", none == INVALID_HANDLE_VALUE ? "invalid" : "set",
         D(Err()).c_str());
    if (none != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(none);
    SetLastError(kPoison);
    // list is used by the later calls even if it came back invalid, so those lines then show how
    // each call treats that handle.
    HDEVINFO list = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
    Line("setup.classdevs.all_present", "handle=%s", list == INVALID_HANDLE_VALUE ? "invalid" : "set");

    SP_DEVINFO_DATA device;
    // Filling with kFill and then zeroing cbSize tests whether the size field is checked before
    // anything else.
    memset(&device, kFill, sizeof device);
    device.cbSize = 0;
    SetLastError(kPoison);
    BOOL got = SetupDiEnumDeviceInfo(list, 0, &device);
    Line("setup.enum.size_zero", "ret=%d err=%s", got ? 1 : 0, D(Err()).c_str());
    device.cbSize = sizeof device;
    SetLastError(kPoison);
    // An index far beyond the device count, now with a correct cbSize.
    got = SetupDiEnumDeviceInfo(list, 100000, &device);
    Line("setup.enum.past_end", "ret=%d err=%s", got ? 1 : 0, D(Err()).c_str());

    char text[256];
    SetLastError(kPoison);
    // A null device data pointer with a valid buffer and size.
    got = SetupDiGetDeviceRegistryPropertyA(list, nullptr, SPDRP_DEVICEDESC, nullptr, reinterpret_cast<PBYTE>(text),
                                            sizeof text, nullptr);
    Line("setup.property.null_device", "ret=%d err=%s", got ? 1 : 0, D(Err()).c_str());
    SP_DEVINFO_DATA wrongSize;
    memset(&wrongSize, 0, sizeof wrongSize);
    // cbSize is 4 bytes larger than the structure, to see whether an oversized value is refused.
    wrongSize.cbSize = sizeof wrongSize + 4;
    SetLastError(kPoison);
    got = SetupDiGetDeviceRegistryPropertyA(list, &wrongSize, SPDRP_DEVICEDESC, nullptr,
                                            reinterpret_cast<PBYTE>(text), sizeof text, nullptr);
    Line("setup.property.wrong_size", "ret=%d err=%s", got ? 1 : 0, D(Err()).c_str());

    SetLastError(kPoison);
    BOOL destroyed = SetupDiDestroyDeviceInfoList(list);
    Line("setup.destroy", "ret=%d", destroyed ? 1 : 0);
    SetLastError(kPoison);
    // Destroying INVALID_HANDLE_VALUE logs both the return and the last error.
    destroyed = SetupDiDestroyDeviceInfoList(INVALID_HANDLE_VALUE);
    Line("setup.destroy.invalid", "ret=%d err=%s", destroyed ? 1 : 0, D(Err()).c_str());
}

}  // namespace probe
