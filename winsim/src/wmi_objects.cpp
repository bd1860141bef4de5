// The class objects, their qualifier sets and the enumerators that the WMI
// services hand out: each shows the copy of a class or instance taken when it
// was handed out, so that later deletions do not change what a walk still sees.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bstr.h"
#include "wmi_objects.h"

namespace winsim::wmi {

std::string Narrow(LPCWSTR text)
{
    std::string result;
    if (!text)
        return result;
    for (; *text; text++)
        result += *text < 256 ? static_cast<char>(*text) : '?';
    return result;
}

// Callers test the result with if: zero lets the call go on, and any other value is returned
// unchanged as that call's HRESULT. The call name and argument select which call fails.
HRESULT Fault(const std::string& call, const std::string& argument)
{
    return static_cast<HRESULT>(Current().TakeFault(call, argument));
}

namespace {
// VariantInit runs first, so out starts as VT_EMPTY. Text and Reference both come out as a BSTR,
// which then belongs to the VARIANT's holder. Booleans use VARIANT_TRUE or VARIANT_FALSE, not 1 or
// 0.
void FillVariant(const WmiValue& value, VARIANT* out)
{
    VariantInit(out);
    switch (value.kind) {
    case WmiValue::Null: out->vt = VT_NULL; break;
    case WmiValue::Text:
    case WmiValue::Reference:
        out->vt = VT_BSTR;
        out->bstrVal = WidenToBstr(value.text);
        break;
    case WmiValue::Integer:
        out->vt = VT_I4;
        out->lVal = value.number;
        break;
    case WmiValue::Boolean:
        out->vt = VT_BOOL;
        out->boolVal = value.number ? VARIANT_TRUE : VARIANT_FALSE;
        break;
    }
}

// Each kind not matched below, Null included, reports CIM_STRING.
CIMTYPE CimType(const WmiValue& value)
{
    switch (value.kind) {
    case WmiValue::Reference: return CIM_REFERENCE;
    case WmiValue::Integer: return CIM_SINT32;
    case WmiValue::Boolean: return CIM_BOOLEAN;
    default: return CIM_STRING;
    }
}

// The chain starts at the class itself and ends at its root: front() supplies __CLASS and
// __SUPERCLASS, and back() supplies __DYNASTY. An unknown class gives an empty chain, so className
// fills __CLASS and __DYNASTY, __SUPERCLASS is null, and there are no declared properties or
// qualifiers.
std::shared_ptr<ObjectData> SystemProperties(const WmiNamespaceState& space, const std::string& ns,
                                             const std::string& className, const std::string& relativePath,
                                             int genus)
{
    auto data = std::make_shared<ObjectData>();
    std::vector<const WmiClass*> chain = space.Chain(className);
    // Declared properties, the nearest declaration winning.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const auto& property : (*it)->properties)
            data->properties[property.first] = property.second;
    }
    std::string name = chain.empty() ? className : chain.front()->name;
    data->className = name;
    data->properties["__CLASS"] = WmiValue::Of(name);
    data->properties["__SUPERCLASS"] =
        chain.empty() || chain.front()->superclass.empty() ? WmiValue() : WmiValue::Of(chain.front()->superclass);
    data->properties["__DYNASTY"] = WmiValue::Of(chain.empty() ? name : chain.back()->name);
    data->properties["__RELPATH"] = WmiValue::Of(relativePath);
    // The path has the form \\server\ns:relpath, with the server name read from the current state.
    data->properties["__PATH"] = WmiValue::Of("\\\\" + Current().com.serverName + "\\" + ns + ":" + relativePath);
    data->properties["__NAMESPACE"] = WmiValue::Of(ns);
    data->properties["__SERVER"] = WmiValue::Of(Current().com.serverName);
    data->properties["__GENUS"] = WmiValue::Int(genus);
    // Class qualifiers: the class's own, then those its ancestors hand down.
    for (size_t i = 0; i < chain.size(); i++) {
        for (const auto& qualifier : chain[i]->qualifiers) {
            if ((i == 0 || qualifier.second.toSubclass) && !data->qualifiers.count(qualifier.first))
                data->qualifiers[qualifier.first] = qualifier.second;
        }
    }
    return data;
}

}  // namespace

// Genus 1 marks a class; its relative path is just the class name.
std::shared_ptr<ObjectData> ClassData(const WmiNamespaceState& space, const std::string& ns, const WmiClass& entry)
{
    std::shared_ptr<ObjectData> data = SystemProperties(space, ns, entry.name, entry.name, 1);
    data->mof = ClassMof(entry);
    return data;
}

// Genus 2 marks an instance. The instance's own values are written after the declared ones, so
// they replace class defaults with the same name.
std::shared_ptr<ObjectData> InstanceData(const WmiNamespaceState& space, const std::string& ns,
                                         const WmiInstance& entry)
{
    std::shared_ptr<ObjectData> data = SystemProperties(space, ns, entry.className, entry.relativePath, 2);
    for (const auto& property : entry.properties)
        data->properties[property.first] = property.second;
    data->mof = InstanceMof(entry);
    return data;
}

namespace {

// Reads the qualifiers of an ObjectData it shares with the ClassObject that created it. Only Get
// is served; every other method reports WBEM_E_NOT_SUPPORTED.
class QualifierSet : public ComObject<IWbemQualifierSet> {
public:
    explicit QualifierSet(std::shared_ptr<ObjectData> data)
        : ComObject<IWbemQualifierSet>(IID_IWbemQualifierSet), data_(std::move(data))
    {
    }

    HRESULT STDMETHODCALLTYPE Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, LONG* plFlavor) override
    {
        (void)lFlags;
        if (!wszName)
            return WBEM_E_INVALID_PARAMETER;
        std::string name = Narrow(wszName);
        // The fault check comes before the lookup, so an injected fault fires even for a qualifier
        // that does not exist. Its argument has the form "Class.Name".
        if (HRESULT code = Fault("IWbemQualifierSet::Get", data_->className + "." + name))
            return code;
        auto found = data_->qualifiers.find(name);
        if (found == data_->qualifiers.end())
            return WBEM_E_NOT_FOUND;
        if (pVal)
            FillVariant(found->second.value, pVal);
        // Every qualifier reports WBEM_FLAVOR_ORIGIN_LOCAL, including one copied from an ancestor.
        if (plFlavor)
            *plFlavor = WBEM_FLAVOR_ORIGIN_LOCAL;
        return WBEM_S_NO_ERROR;
    }
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR, VARIANT*, LONG) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetNames(LONG, SAFEARRAY**) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, LONG*) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE EndEnumeration() override { return WBEM_E_NOT_SUPPORTED; }

private:
    std::shared_ptr<ObjectData> data_;
};

// A read-only view of one ObjectData. Get, GetQualifierSet, GetObjectText and Clone work; the rest
// report WBEM_E_NOT_SUPPORTED.
class ClassObject : public ComObject<IWbemClassObject> {
public:
    explicit ClassObject(std::shared_ptr<ObjectData> data)
        : ComObject<IWbemClassObject>(IID_IWbemClassObject), data_(std::move(data))
    {
    }

    HRESULT STDMETHODCALLTYPE GetQualifierSet(IWbemQualifierSet** ppQualSet) override
    {
        if (!ppQualSet)
            return WBEM_E_INVALID_PARAMETER;
        *ppQualSet = nullptr;
        if (HRESULT code = Fault("IWbemClassObject::GetQualifierSet", data_->className))
            return code;
        *ppQualSet = new QualifierSet(data_);
        return WBEM_S_NO_ERROR;
    }
    HRESULT STDMETHODCALLTYPE Get(LPCWSTR wszName, LONG lFlags, VARIANT* pVal, CIMTYPE* pType,
                                  LONG* plFlavor) override
    {
        // Any nonzero flag is rejected. pVal, pType and plFlavor may each be null, so a caller can
        // just test whether a property exists.
        if (!wszName || lFlags != 0)
            return WBEM_E_INVALID_PARAMETER;
        std::string name = Narrow(wszName);
        if (HRESULT code = Fault("IWbemClassObject::Get", data_->className + "." + name))
            return code;
        auto found = data_->properties.find(name);
        if (found == data_->properties.end())
            return WBEM_E_NOT_FOUND;
        if (pVal)
            FillVariant(found->second, pVal);
        if (pType)
            *pType = CimType(found->second);
        if (plFlavor)
            *plFlavor = WBEM_FLAVOR_ORIGIN_LOCAL;
        return WBEM_S_NO_ERROR;
    }
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR, LONG, VARIANT*, CIMTYPE) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetNames(LPCWSTR, LONG, VARIANT*, SAFEARRAY**) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, CIMTYPE*, LONG*) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE EndEnumeration() override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetPropertyQualifierSet(LPCWSTR, IWbemQualifierSet**) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE Clone(IWbemClassObject** ppCopy) override
    {
        if (!ppCopy)
            return WBEM_E_INVALID_PARAMETER;
        *ppCopy = new ClassObject(std::make_shared<ObjectData>(*data_));
        return WBEM_S_NO_ERROR;
    }
    HRESULT STDMETHODCALLTYPE GetObjectText(LONG lFlags, BSTR* pstrObjectText) override
    {
        // WBEM_FLAG_NO_FLAVORS is the only flag accepted, and it does not change the text. The MOF
        // was rendered when the ObjectData was built.
        if (!pstrObjectText || (lFlags & ~WBEM_FLAG_NO_FLAVORS))
            return WBEM_E_INVALID_PARAMETER;
        *pstrObjectText = nullptr;
        if (HRESULT code = Fault("IWbemClassObject::GetObjectText", data_->className))
            return code;
        *pstrObjectText = WidenToBstr(data_->mof);
        return WBEM_S_NO_ERROR;
    }
    HRESULT STDMETHODCALLTYPE SpawnDerivedClass(LONG, IWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE SpawnInstance(LONG, IWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE CompareTo(LONG, IWbemClassObject*) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetPropertyOrigin(LPCWSTR, BSTR*) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE InheritsFrom(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetMethod(LPCWSTR, LONG, IWbemClassObject**, IWbemClassObject**) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE PutMethod(LPCWSTR, LONG, IWbemClassObject*, IWbemClassObject*) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DeleteMethod(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE BeginMethodEnumeration(LONG) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE NextMethod(LONG, BSTR*, IWbemClassObject**, IWbemClassObject**) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE EndMethodEnumeration() override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetMethodQualifierSet(LPCWSTR, IWbemQualifierSet**) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE GetMethodOrigin(LPCWSTR, BSTR*) override { return WBEM_E_NOT_SUPPORTED; }

private:
    std::shared_ptr<ObjectData> data_;
};

// Walks a fixed list of ObjectData taken when it was built, using next_ as a cursor. Each Next
// wraps an item in a fresh ClassObject that shares that item's data.
class Enumerator : public ComObject<IEnumWbemClassObject> {
public:
    explicit Enumerator(std::vector<std::shared_ptr<ObjectData>> items)
        : ComObject<IEnumWbemClassObject>(IID_IEnumWbemClassObject), items_(std::move(items))
    {
    }

    HRESULT STDMETHODCALLTYPE Reset() override
    {
        // Rewinds to the start of the same list; nothing is fetched again.
        next_ = 0;
        return WBEM_S_NO_ERROR;
    }
    HRESULT STDMETHODCALLTYPE Next(LONG lTimeout, ULONG uCount, IWbemClassObject** apObjects,
                                   ULONG* puReturned) override
    {
        (void)lTimeout;  // the result set is complete: nothing to wait for
        if (!apObjects || !puReturned)
            return WBEM_E_INVALID_PARAMETER;
        *puReturned = 0;
        if (HRESULT code = Fault("IEnumWbemClassObject::Next", ""))
            return code;
        while (*puReturned < uCount && next_ < items_.size())
            apObjects[(*puReturned)++] = new ClassObject(items_[next_++]);
        // With three items and uCount 2, the first call returns 2 objects and WBEM_S_NO_ERROR. The
        // second returns 1 object and WBEM_S_FALSE, and later calls return 0 objects and
        // WBEM_S_FALSE. A uCount of 0 gives WBEM_S_NO_ERROR.
        return *puReturned == uCount ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG nCount) override
    {
        // The cursor is clamped to the end, so skipping 10 of 3 items leaves next_ at 3, and the
        // call still returns WBEM_S_NO_ERROR.
        next_ = std::min(items_.size(), next_ + nCount);
        return WBEM_S_NO_ERROR;
    }

private:
    std::vector<std::shared_ptr<ObjectData>> items_;
    // The index of the next item to hand out, from 0 to items_.size().
    size_t next_ = 0;
};

}  // namespace

// Factory that keeps ClassObject private to this file. The object shares the data it is given.
IWbemClassObject* NewClassObject(std::shared_ptr<ObjectData> data)
{
    return new ClassObject(std::move(data));
}

// Factory for the enumerator. The vector is the snapshot the walk will see, whatever happens to
// the source afterwards.
IEnumWbemClassObject* NewEnumerator(std::vector<std::shared_ptr<ObjectData>> items)
{
    return new Enumerator(std::move(items));
}

}  // namespace winsim::wmi
