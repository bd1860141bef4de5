// What the COM objects over the WMI repository share: the reference counting
// they all have, the copy of a class or instance that one object shows, and
// the calls that hand out class objects and enumerators over such copies.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "winsim/machine.h"

namespace winsim::wmi {

// The text of a WMI call's string argument; a unit beyond Latin-1 becomes '?'.
std::string Narrow(LPCWSTR text);

// The HRESULT a test arranged for this call, or 0.
HRESULT Fault(const std::string& call, const std::string& argument);

template <class Interface>
class ComObject : public Interface {
public:
    explicit ComObject(const IID& iid) : iid_(iid) { Current().com.liveObjects++; }
    virtual ~ComObject() { Current().com.liveObjects--; }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        if (riid != IID_IUnknown && riid != iid_) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        this->AddRef();
        *object = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

private:
    IID iid_;
    ULONG references_ = 1;
};

// What one class object shows, copied from the repository when it was handed out.
struct ObjectData {
    std::string className;
    std::string mof;  // what GetObjectText gives
    std::map<std::string, WmiValue, WmiNameLess> properties;
    std::map<std::string, WmiQualifier, WmiNameLess> qualifiers;
};

std::shared_ptr<ObjectData> ClassData(const WmiNamespaceState& space, const std::string& ns, const WmiClass& entry);
std::shared_ptr<ObjectData> InstanceData(const WmiNamespaceState& space, const std::string& ns,
                                         const WmiInstance& entry);

// A class as GetObjectText writes it: its own qualifiers and the properties it declares.
std::string ClassMof(const WmiClass& entry);
// An instance as GetObjectText writes it: the values it holds.
std::string InstanceMof(const WmiInstance& entry);

IWbemClassObject* NewClassObject(std::shared_ptr<ObjectData> data);
// An enumeration over copies taken when the call returned.
IEnumWbemClassObject* NewEnumerator(std::vector<std::shared_ptr<ObjectData>> items);

}  // namespace winsim::wmi
