// COM and WMI: initialisation, security, the locator and a namespace's classes and instances.
#include "probe.h"

#include <stdio.h>

#include <string>
#include <vector>

namespace probe {
namespace {

// Widens each byte of text to one OLECHAR by value and appends a terminator, so the copy matches
// only for 7-bit characters. The caller owns the returned BSTR and frees it with SysFreeString, as
// every call site here does.
BSTR Bstr(const char* text)
{
    std::vector<OLECHAR> wide;
    for (const char* c = text; *c; c++)
        wide.push_back(static_cast<OLECHAR>(*c));
    wide.push_back(0);
    return SysAllocString(wide.data());
}

// Prints the HRESULT's bits as unsigned hex. For example, E_FAIL becomes "0x80004005". The 16-byte
// buffer holds "0x", up to eight digits and the terminator.
std::string Hr(HRESULT result)
{
    char text[16];
    snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(result));
    return text;
}

// Every object an enumeration hands out, counted, and the result that ended it.
std::string Drain(IEnumWbemClassObject* enumerator)
{
    int count = 0;
    HRESULT result = S_OK;
    // The cap of 10000 bounds the loop. result keeps the HRESULT of the last Next call, so with
    // three objects the fourth call, which returns none, supplies the "end" value.
    for (int i = 0; i < 10000; i++) {
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        result = enumerator->Next(WBEM_INFINITE, 1, &object, &returned);
        // The count of objects returned, not the HRESULT, ends the loop, so a success code that
        // comes with no object also stops it.
        if (returned == 0)
            break;
        count++;
        object->Release();
    }
    return "objects=" + std::to_string(count) + " end=" + Hr(result);
}

// Connects to the namespace at path with the current user's credentials. It logs the HRESULT and
// whether the out pointer was left alone, written or nulled. It returns the services only on
// success, and the caller releases them.
IWbemServices* ConnectCase(const char* name, IWbemLocator* locator, const char* path)
{
    BSTR resource = Bstr(path);
    // Seeding the out parameter with kPoisonPointer lets the log tell an untouched pointer from
    // one set to null.
    IWbemServices* services = reinterpret_cast<IWbemServices*>(kPoisonPointer);
    HRESULT result = locator->ConnectServer(resource, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
    SysFreeString(resource);
    Line(name, "hr=%s services=%s", Hr(result).c_str(),
         services == kPoisonPointer ? "untouched" : services ? "set" : "null");
    return SUCCEEDED(result) ? services : nullptr;
}

}  // namespace

void ComCases()
{
    // Three initialisations on one thread: the first, the same multithreaded model again, then a
    // different apartment model.
    Line("com.init.mta", "hr=%s", Hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)).c_str());
    Line("com.init.again", "hr=%s", Hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)).c_str());
    Line("com.init.other_apartment", "hr=%s", Hr(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)).c_str());
    HRESULT security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT,
                                            RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr);
    Line("com.security", "hr=%s", Hr(security).c_str());
    // A repeat of the same security call, logging what a second CoInitializeSecurity in the
    // process returns.
    security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_IDENTIFY,
                                    nullptr, EOAC_NONE, nullptr);
    Line("com.security.again", "hr=%s", Hr(security).c_str());
    IWbemLocator* locator = nullptr;
    HRESULT created = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                       reinterpret_cast<void**>(&locator));
    Line("com.locator", "hr=%s", Hr(created).c_str());
    if (SUCCEEDED(created)) {
        // A namespace that should not exist. Any object handed back anyway is released.
        IWbemServices* missing = ConnectCase("wmi.connect.missing_namespace", locator, "root\\PellsweepNoSuch");
        if (missing)
            missing->Release();
        IWbemServices* services = ConnectCase("wmi.connect.cimv2", locator, "root\\cimv2");
        if (services) {
            // Sets authentication on the proxy so that later calls through services use call-level
            // authentication and impersonation.
            HRESULT blanket = CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr,
                                                RPC_C_AUTHN_LEVEL_CALL, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                                                EOAC_NONE);
            Line("wmi.blanket", "hr=%s", Hr(blanket).c_str());
            struct Row {
                const char* name;
                const char* className;
            } rows[] = {
                {"wmi.instances.missing_class", "PellsweepNoSuchClass"},
                {"wmi.instances.event_filter", "__EventFilter"},
            };
            // Each row asks for the direct instances of one class, forward-only and shallow. It
            // logs the HRESULT with the drained count, or "-" when no enumerator came back.
            for (const Row& row : rows) {
                BSTR className = Bstr(row.className);
                IEnumWbemClassObject* enumerator = nullptr;
                HRESULT result = services->CreateInstanceEnum(className, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_SHALLOW,
                                                              nullptr, &enumerator);
                SysFreeString(className);
                Line(row.name, "hr=%s %s", Hr(result).c_str(), enumerator ? Drain(enumerator).c_str() : "-");
                if (enumerator)
                    enumerator->Release();
            }
            IEnumWbemClassObject* classes = nullptr;
            // A null superclass asks for the top-level classes. Only the HRESULT is logged, and
            // the enumerator is released unread.
            HRESULT result = services->CreateClassEnum(nullptr, WBEM_FLAG_FORWARD_ONLY, nullptr, &classes);
            Line("wmi.classes.top", "hr=%s", Hr(result).c_str());
            if (classes)
                classes->Release();
            BSTR className = Bstr("PellsweepNoSuchClass");
            Line("wmi.deleteclass.missing", "hr=%s",
                 Hr(services->DeleteClass(className, 0, nullptr, nullptr)).c_str());
            SysFreeString(className);
            // Object path of an __EventFilter instance whose Name key should not exist.
            BSTR instance = Bstr("__EventFilter.Name=\"PellsweepNoSuchFilter\"");
            Line("wmi.deleteinstance.missing", "hr=%s",
                 Hr(services->DeleteInstance(instance, 0, nullptr, nullptr)).c_str());
            SysFreeString(instance);
            services->Release();
        }
        locator->Release();
    }
    // Two calls, matching the two initialisations above that used the multithreaded model.
    CoUninitialize();
    CoUninitialize();
}

}  // namespace probe
