// The WMI repository: namespaces, classes and instances, and the locator,
// services, enumerator, class-object and qualifier-set interfaces over them.
// Enumerations are synchronous and hand out copies taken when the call
// returns, so that later deletions do not change what a walk still sees.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <set>
#include <vector>

#include "winsim/machine.h"

using winsim::Current;
using winsim::WmiClass;
using winsim::WmiInstance;
using winsim::WmiNamespaceState;
using winsim::WmiQualifier;
using winsim::WmiValue;

namespace winsim {

void WmiNamespaceState::IndexClasses() const
{
    // The index maps each upper-cased name to its position in classes. emplace keeps the first
    // position of a repeated name and flags the repeat. Saving the count and buffer address lets
    // FindClass and EraseClasses tell when classes has grown or moved since.
    classIndex_.clear();
    duplicateNames_ = false;
    for (size_t i = 0; i < classes.size(); i++) {
        if (!classIndex_.emplace(Upper(classes[i].name), i).second)
            duplicateNames_ = true;  // the first of equal names is the one found
    }
    indexedCount_ = classes.size();
    indexedData_ = classes.data();
}

WmiClass* WmiNamespaceState::FindClass(const std::string& name)
{
    const std::string upper = Upper(name);
    for (int attempt = 0; attempt < 2; attempt++) {
        // The index is trusted only while the size and buffer of classes match what it last saw.
        // The second attempt always rebuilds it.
        if (attempt == 1 || indexedCount_ != classes.size() || indexedData_ != classes.data())
            IndexClasses();
        auto found = classIndex_.find(upper);
        if (found == classIndex_.end())
            return nullptr;
        // A hit is checked against the name now stored at that position. A mismatch falls through
        // to one forced rebuild. A name missing from the index returns null at once.
        if (found->second < classes.size() && Upper(classes[found->second].name) == upper)
            return &classes[found->second];
        // A class renamed in place: the index is out of step, build it again.
    }
    return nullptr;
}

const WmiClass* WmiNamespaceState::FindClass(const std::string& name) const
{
    // May rebuild the index, which IndexClasses, a const method, is allowed to change.
    return const_cast<WmiNamespaceState*>(this)->FindClass(name);
}

void WmiNamespaceState::EraseClasses(const std::set<std::string>& upperNames)
{
    // upperNames must already be upper-cased, since they are matched directly against index keys.
    if (indexedCount_ != classes.size() || indexedData_ != classes.data())
        IndexClasses();
    if (duplicateNames_) {
        // Two classes of one name (only a repository built by hand has them): all go.
        classes.erase(std::remove_if(classes.begin(), classes.end(),
                                     [&](const WmiClass& entry) { return upperNames.count(Upper(entry.name)) != 0; }),
                      classes.end());
        IndexClasses();
        return;
    }
    // The positions to go come from the index, not from a pass over every name.
    std::vector<size_t> gone;
    // Each name found gives one position and leaves the index. Names not in the namespace are
    // skipped.
    for (const std::string& upper : upperNames) {
        auto found = classIndex_.find(upper);
        if (found != classIndex_.end()) {
            gone.push_back(found->second);
            classIndex_.erase(found);
        }
    }
    if (gone.empty())
        return;
    std::sort(gone.begin(), gone.end());
    // Compaction starts at the first erased position, since everything before it stays put. kept
    // is the next slot to fill, and skip walks the sorted gone list. Example: A B C D E with gone
    // {1, 3}: C moves to 1, E moves to 2, and the size becomes 3.
    size_t kept = gone.front();
    for (size_t from = gone.front(), skip = 0; from < classes.size(); from++) {
        if (skip < gone.size() && gone[skip] == from) {
            skip++;
            continue;
        }
        classes[kept++] = std::move(classes[from]);
    }
    // The loop below shifts the surviving index entries. With gone {1, 3}, an entry at 4 has two
    // erased positions below it, so it becomes 2.
    classes.resize(kept);
    // Each position left moves down by the number of classes erased before it.
    for (auto& entry : classIndex_)
        entry.second -= static_cast<size_t>(std::lower_bound(gone.begin(), gone.end(), entry.second) - gone.begin());
    // Recording the new size and buffer keeps FindClass from rebuilding an index that is already
    // correct.
    indexedCount_ = classes.size();
    indexedData_ = classes.data();
}

std::vector<const WmiClass*> WmiNamespaceState::Chain(const std::string& name) const
{
    std::vector<const WmiClass*> chain;
    // Runs from the class up through each named superclass, nearest first. The walk stops at a
    // superclass not found and at 64 entries, which also ends a loop of classes naming each other.
    for (const WmiClass* entry = FindClass(name); entry && chain.size() < 64;
         entry = entry->superclass.empty() ? nullptr : FindClass(entry->superclass))
        chain.push_back(entry);
    return chain;
}

bool WmiNamespaceState::DerivesFrom(const std::string& name, const std::string& ancestor) const
{
    std::vector<const WmiClass*> chain = Chain(name);
    // The walk starts at index 1, so a class never derives from itself.
    for (size_t i = 1; i < chain.size(); i++) {
        if (Upper(chain[i]->name) == Upper(ancestor))
            return true;
    }
    return false;
}

namespace {

struct SystemClass {
    const char* name;
    const char* superclass;
    // Up to four property names. Unused slots are null pointers and are skipped when the class is
    // built.
    const char* properties[4];
};

// The system classes every namespace has, as far as the cleanup meets them.
constexpr SystemClass kSystemClasses[] = {
    {"__SystemClass", "", {}},
    {"__NAMESPACE", "__SystemClass", {"Name"}},
    {"__Provider", "__SystemClass", {"Name"}},
    {"__Win32Provider", "__Provider", {"CLSID", "HostingModel"}},
    {"__ProviderRegistration", "__SystemClass", {"provider"}},
    {"__ObjectProviderRegistration", "__ProviderRegistration", {"SupportsGet", "SupportsPut"}},
    {"__InstanceProviderRegistration", "__ObjectProviderRegistration", {}},
    {"__PropertyProviderRegistration", "__ProviderRegistration", {"SupportsGet"}},
    {"__MethodProviderRegistration", "__ProviderRegistration", {}},
    {"__EventProviderRegistration", "__ProviderRegistration", {"EventQueryList"}},
    {"__EventConsumerProviderRegistration", "__ProviderRegistration", {"ConsumerClassNames"}},
    {"__IndicationRelated", "__SystemClass", {}},
    {"__EventFilter", "__IndicationRelated", {"Name", "Query", "QueryLanguage"}},
    {"__EventConsumer", "__IndicationRelated", {"MachineName"}},
    {"__FilterToConsumerBinding", "__IndicationRelated", {"Consumer", "Filter"}},
};

}  // namespace

ComState::ComState()
{
    // Each of these four namespaces starts with the system classes.
    for (const char* ns : {"root", "root\\cimv2", "root\\default", "root\\subscription"})
        AddNamespace(ns);
}

WmiNamespaceState& ComState::AddNamespace(const std::string& path)
{
    auto found = namespaces.find(path);
    // An existing namespace comes back untouched, so the system classes are added once per
    // namespace.
    if (found != namespaces.end())
        return found->second;
    WmiNamespaceState& space = namespaces[path];
    for (const SystemClass& system : kSystemClasses) {
        WmiClass entry;
        entry.name = system.name;
        entry.superclass = system.superclass;
        for (const char* property : system.properties) {
            // Each declared system property starts with a default-constructed value.
            if (property)
                entry.properties[property] = WmiValue();
        }
        space.classes.push_back(entry);
    }
    return space;
}

WmiClass& ComState::AddClass(const std::string& ns, const std::string& name, const std::string& superclass)
{
    WmiNamespaceState& space = AddNamespace(ns);
    WmiClass entry;
    entry.name = name;
    entry.superclass = superclass;
    // No check is made for an existing class of the same name, so a repeated call creates the
    // duplicates that IndexClasses flags.
    space.classes.push_back(entry);
    return space.classes.back();
}

WmiInstance& ComState::AddInstance(const std::string& ns, const std::string& relativePath)
{
    WmiNamespaceState& space = AddNamespace(ns);
    WmiInstance entry;
    // The class name is the text before the first '.' or '='. Example: Foo.Name="a" gives Foo, and
    // Cfg=@ gives Cfg.
    entry.className = relativePath.substr(0, relativePath.find_first_of(".="));
    entry.relativePath = relativePath;
    space.instances.push_back(entry);
    return space.instances.back();
}

bool ComState::HasClass(const std::string& ns, const std::string& name) const
{
    auto space = namespaces.find(ns);
    return space != namespaces.end() && space->second.FindClass(name) != nullptr;
}

bool ComState::HasInstance(const std::string& ns, const std::string& relativePath) const
{
    auto space = namespaces.find(ns);
    if (space == namespaces.end())
        return false;
    for (const WmiInstance& entry : space->second.instances) {
        // Relative paths compare as whole strings through Upper. Key order or spacing that differs
        // does not match.
        if (Upper(entry.relativePath) == Upper(relativePath))
            return true;
    }
    return false;
}

std::string ComState::Listing() const
{
    std::string out;
    for (const auto& space : namespaces) {
        for (const WmiClass& entry : space.second.classes) {
            // Names starting with "__" are the system classes, and they are left out. Instances
            // are all listed.
            if (entry.name.rfind("__", 0) == 0)
                continue;
            out += "class " + space.first + " " + entry.name;
            if (!entry.superclass.empty())
                out += " : " + entry.superclass;
            out += "\n";
        }
        for (const WmiInstance& entry : space.second.instances)
            out += "instance " + space.first + " " + entry.relativePath + "\n";
    }
    return out;
}

}  // namespace winsim

// ---------------------------------------------------------------- the interfaces

namespace {

std::string Narrow(LPCWSTR text)
{
    std::string result;
    // Null and empty both give an empty string. Callers that must tell them apart check the
    // pointer themselves.
    if (!text)
        return result;
    for (; *text; text++)
        result += *text < 256 ? static_cast<char>(*text) : '?';
    return result;
}

BSTR Wide(const std::string& text)
{
    std::u16string wide;
    // Each byte is widened as it stands, which reverses Narrow for text with no '?' replacements.
    for (char c : text)
        wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    return winsim::AllocateBstr(wide.c_str());
}

std::string Hex(LONG value)
{
    char text[16];
    // The value is printed as unsigned, so a negative flag word such as -1 shows as 0xffffffff.
    snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

HRESULT Fault(const std::string& call, const std::string& argument)
{
    // The DWORD is reinterpreted as an HRESULT. Zero means no fault is due.
    return static_cast<HRESULT>(Current().TakeFault(call, argument));
}

void Record(const std::string& line)
{
    // Appends to the call log that the run keeps in com.calls.
    Current().com.calls.push_back(line);
}

// "\\server\root\cimv2", "//./root/cimv2" and "root\cimv2" all name the local root\cimv2.
std::string LocalNamespace(const std::string& path)
{
    std::string text = path;
    for (char& c : text) {
        if (c == '/')
            c = '\\';
    }
    // A leading double backslash starts a server name, which is dropped along with its separator.
    // Example: //./root/cimv2 becomes \\.\root\cimv2, then root\cimv2. A server with no namespace
    // after it gives an empty string.
    if (text.rfind("\\\\", 0) == 0) {
        size_t end = text.find('\\', 2);
        text = end == std::string::npos ? "" : text.substr(end + 1);
    }
    return text;
}

template <class Interface>
class ComObject : public Interface {
public:
    // Every construction and destruction moves liveObjects. The reference count starts at 1, so
    // new hands its reference straight to the caller.
    explicit ComObject(const IID& iid) : iid_(iid) { Current().com.liveObjects++; }
    virtual ~ComObject() { Current().com.liveObjects--; }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        // Only IUnknown and the one interface the object was built for are answered. The object is
        // returned with one more reference.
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
        // The object deletes itself when the last reference goes. The count returned is read
        // before deletion.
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
    // A ClassObject and every QualifierSet taken from it share one snapshot through shared_ptr.
    std::string className;
    std::string mof;  // what GetObjectText gives
    std::map<std::string, WmiValue, winsim::WmiNameLess> properties;
    std::map<std::string, WmiQualifier, winsim::WmiNameLess> qualifiers;
};

void FillVariant(const WmiValue& value, VARIANT* out)
{
    VariantInit(out);
    switch (value.kind) {
    // Text and references both become BSTRs, which the caller frees through the VARIANT. Integers
    // become VT_I4.
    case WmiValue::Null: out->vt = VT_NULL; break;
    case WmiValue::Text:
    case WmiValue::Reference:
        out->vt = VT_BSTR;
        out->bstrVal = Wide(value.text);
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

CIMTYPE CimType(const WmiValue& value)
{
    switch (value.kind) {
    case WmiValue::Reference: return CIM_REFERENCE;
    case WmiValue::Integer: return CIM_SINT32;
    case WmiValue::Boolean: return CIM_BOOLEAN;
    default: return CIM_STRING;
    }
}

std::shared_ptr<ObjectData> SystemProperties(const WmiNamespaceState& space, const std::string& ns,
                                             const std::string& className, const std::string& relativePath,
                                             int genus)
{
    // Builds one snapshot of a class or instance: declared properties, the double-underscore
    // system properties, and the qualifiers that apply.
    auto data = std::make_shared<ObjectData>();
    std::vector<const WmiClass*> chain = space.Chain(className);
    // Declared properties, the nearest declaration winning.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const auto& property : (*it)->properties)
            data->properties[property.first] = property.second;
    }
    // A class not found keeps the name it was given and gets no declared properties and no
    // superclass.
    std::string name = chain.empty() ? className : chain.front()->name;
    data->className = name;
    data->properties["__CLASS"] = WmiValue::Of(name);
    data->properties["__SUPERCLASS"] =
        chain.empty() || chain.front()->superclass.empty() ? WmiValue() : WmiValue::Of(chain.front()->superclass);
    data->properties["__DYNASTY"] = WmiValue::Of(chain.empty() ? name : chain.back()->name);
    data->properties["__RELPATH"] = WmiValue::Of(relativePath);
    // Example: server HOST, namespace root\cimv2 and relative path Foo.Name="a" give
    // \\HOST\root\cimv2:Foo.Name="a".
    data->properties["__PATH"] = WmiValue::Of("\\\\" + Current().com.serverName + "\\" + ns + ":" + relativePath);
    data->properties["__NAMESPACE"] = WmiValue::Of(ns);
    data->properties["__SERVER"] = WmiValue::Of(Current().com.serverName);
    // Genus 1 marks a class and 2 an instance, as ClassData and InstanceData pass it.
    data->properties["__GENUS"] = WmiValue::Int(genus);
    // Class qualifiers: the class's own, then those its ancestors hand down.
    for (size_t i = 0; i < chain.size(); i++) {
        for (const auto& qualifier : chain[i]->qualifiers) {
            // The class keeps all of its own qualifiers. From an ancestor, only those marked
            // toSubclass pass down, and a name already taken is not overwritten, so the nearest
            // wins.
            if ((i == 0 || qualifier.second.toSubclass) && !data->qualifiers.count(qualifier.first))
                data->qualifiers[qualifier.first] = qualifier.second;
        }
    }
    return data;
}

std::string MofString(const std::string& text)
{
    std::string out = "\"";
    // Quotes and backslashes get a backslash in front: a"b becomes "a\"b".
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string MofValue(const WmiValue& value)
{
    switch (value.kind) {
    case WmiValue::Integer: return std::to_string(value.number);
    case WmiValue::Boolean: return value.number ? "TRUE" : "FALSE";
    case WmiValue::Null: return "NULL";
    default: return MofString(value.text);
    }
}

// A class as GetObjectText writes it: its own qualifiers and the properties it declares.
std::string ClassMof(const WmiClass& entry)
{
    std::string out = "\n";
    if (!entry.qualifiers.empty()) {
        out += "[";
        bool first = true;
        for (const auto& qualifier : entry.qualifiers) {
            out += (first ? "" : ", ") + qualifier.first;
            first = false;
            const WmiValue& value = qualifier.second.value;
            // A true boolean qualifier is written as its bare name. Every other value goes in
            // parentheses.
            if (!(value.kind == WmiValue::Boolean && value.number))
                out += "(" + MofValue(value) + ")";
            // A qualifier not handed to subclasses carries the Restricted flavor in the text.
            if (!qualifier.second.toSubclass)
                out += ": Restricted";
        }
        out += "]\n";
    }
    out += "class " + entry.name + (entry.superclass.empty() ? "" : " : " + entry.superclass) + "\n{\n";
    for (const auto& property : entry.properties) {
        const WmiValue& value = property.second;
        // The type is inferred from the stored value's kind. A Null property is written as string.
        const char* type = value.kind == WmiValue::Integer ? "sint32"
                           : value.kind == WmiValue::Boolean ? "boolean"
                           : value.kind == WmiValue::Reference ? "object ref"
                                                               : "string";
        out += std::string("\t") + type + " " + property.first;
        if (value.kind != WmiValue::Null)
            out += " = " + MofValue(value);
        out += ";\n";
    }
    return out + "};\n";
}

// An instance as GetObjectText writes it: the values it holds.
std::string InstanceMof(const WmiInstance& entry)
{
    std::string out = "\ninstance of " + entry.className + "\n{\n";
    // Only the instance's own values are written, not the defaults it inherits from its class.
    for (const auto& property : entry.properties)
        out += "\t" + property.first + " = " + MofValue(property.second) + ";\n";
    return out + "};\n";
}

std::shared_ptr<ObjectData> ClassData(const WmiNamespaceState& space, const std::string& ns, const WmiClass& entry)
{
    std::shared_ptr<ObjectData> data = SystemProperties(space, ns, entry.name, entry.name, 1);
    data->mof = ClassMof(entry);
    return data;
}

std::shared_ptr<ObjectData> InstanceData(const WmiNamespaceState& space, const std::string& ns,
                                         const WmiInstance& entry)
{
    std::shared_ptr<ObjectData> data = SystemProperties(space, ns, entry.className, entry.relativePath, 2);
    // Instance values override the class defaults that SystemProperties copied in.
    for (const auto& property : entry.properties)
        data->properties[property.first] = property.second;
    data->mof = InstanceMof(entry);
    return data;
}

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
        // A scripted fault is keyed by class and qualifier, as Foo.Description.
        if (HRESULT code = Fault("IWbemQualifierSet::Get", data_->className + "." + name))
            return code;
        auto found = data_->qualifiers.find(name);
        if (found == data_->qualifiers.end())
            return WBEM_E_NOT_FOUND;
        if (pVal)
            FillVariant(found->second.value, pVal);
        if (plFlavor)
            *plFlavor = WBEM_FLAVOR_ORIGIN_LOCAL;
        return WBEM_S_NO_ERROR;
    }
    // The set can only be read: each changing or enumerating method is refused.
    HRESULT STDMETHODCALLTYPE Put(LPCWSTR, VARIANT*, LONG) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE Delete(LPCWSTR) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE GetNames(LONG, SAFEARRAY**) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE BeginEnumeration(LONG) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE Next(LONG, BSTR*, VARIANT*, LONG*) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE EndEnumeration() override { return WBEM_E_NOT_SUPPORTED; }

private:
    std::shared_ptr<ObjectData> data_;
};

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
        // Any nonzero flag word is refused.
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
        // Only WBEM_FLAG_NO_FLAVORS is accepted, and the text is the same with or without it.
        if (!pstrObjectText || (lFlags & ~WBEM_FLAG_NO_FLAVORS))
            return WBEM_E_INVALID_PARAMETER;
        *pstrObjectText = nullptr;
        if (HRESULT code = Fault("IWbemClassObject::GetObjectText", data_->className))
            return code;
        *pstrObjectText = Wide(data_->mof);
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

class Enumerator : public ComObject<IEnumWbemClassObject> {
public:
    explicit Enumerator(std::vector<std::shared_ptr<ObjectData>> items)
        : ComObject<IEnumWbemClassObject>(IID_IEnumWbemClassObject), items_(std::move(items))
    {
    }

    HRESULT STDMETHODCALLTYPE Reset() override
    {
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
        // The fault check follows the zeroing, so a scripted failure still reports zero objects
        // returned.
        if (HRESULT code = Fault("IEnumWbemClassObject::Next", ""))
            return code;
        // Each object handed out is a new ClassObject sharing the stored snapshot. Example: with
        // five items, two calls asking for three return 3 with WBEM_S_NO_ERROR, then 2 with
        // WBEM_S_FALSE.
        while (*puReturned < uCount && next_ < items_.size())
            apObjects[(*puReturned)++] = new ClassObject(items_[next_++]);
        return *puReturned == uCount ? WBEM_S_NO_ERROR : WBEM_S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE NextAsync(ULONG, IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumWbemClassObject**) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE Skip(LONG, ULONG nCount) override
    {
        // Skip stops at the end and returns success even when fewer items remained than asked.
        next_ = std::min(items_.size(), next_ + nCount);
        return WBEM_S_NO_ERROR;
    }

private:
    std::vector<std::shared_ptr<ObjectData>> items_;
    size_t next_ = 0;
};

class Services : public ComObject<IWbemServices> {
public:
    // Only the namespace path is kept. Each call finds the namespace again through Space.
    explicit Services(std::string ns) : ComObject<IWbemServices>(IID_IWbemServices), ns_(std::move(ns)) {}

    HRESULT STDMETHODCALLTYPE OpenNamespace(const BSTR, LONG, IWbemContext*, IWbemServices**,
                                            IWbemCallResult**) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE CancelAsyncCall(IWbemObjectSink*) override { return WBEM_E_NOT_SUPPORTED; }
    HRESULT STDMETHODCALLTYPE QueryObjectSink(LONG, IWbemObjectSink**) override { return WBEM_E_NOT_SUPPORTED; }
    // A class by its name, an instance by its relative or full path.
    HRESULT STDMETHODCALLTYPE GetObject(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                        IWbemClassObject** ppObject, IWbemCallResult** ppCallResult) override
    {
        (void)lFlags;
        (void)pCtx;
        if (ppCallResult)
            *ppCallResult = nullptr;
        if (!ppObject)
            return WBEM_E_INVALID_PARAMETER;
        *ppObject = nullptr;
        std::string path = Narrow(strObjectPath);
        if (!strObjectPath || path.empty())
            return WBEM_E_INVALID_PARAMETER;  // the empty path would be a new class: not simulated
        if (HRESULT code = Fault("IWbemServices::GetObject", path))
            return code;
        WmiNamespaceState* space = Space();
        if (!space)
            return WBEM_E_INVALID_NAMESPACE;
        std::string relative = path;
        // Server and namespace come before the colon. The server is dropped unchecked, and the
        // namespace must be this one.
        if (path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0) {
            size_t colon = path.find(':');
            if (colon == std::string::npos)
                return WBEM_E_INVALID_OBJECT_PATH;
            if (winsim::Upper(LocalNamespace(path.substr(0, colon))) != winsim::Upper(ns_))
                return WBEM_E_INVALID_NAMESPACE;
            relative = path.substr(colon + 1);
        }
        std::string className = relative.substr(0, relative.find_first_of(".="));
        const WmiClass* entry = space->FindClass(className);
        // An unknown class in a class path gives WBEM_E_NOT_FOUND. In an instance path it gives
        // WBEM_E_INVALID_CLASS.
        if (!entry)
            return className == relative ? WBEM_E_NOT_FOUND : WBEM_E_INVALID_CLASS;
        if (className == relative) {
            *ppObject = new ClassObject(ClassData(*space, ns_, *entry));
            return WBEM_S_NO_ERROR;
        }
        // The instance must match the relative path text exactly, apart from case.
        for (const WmiInstance& instance : space->instances) {
            if (winsim::Upper(instance.relativePath) == winsim::Upper(relative)) {
                *ppObject = new ClassObject(InstanceData(*space, ns_, instance));
                return WBEM_S_NO_ERROR;
            }
        }
        return WBEM_E_NOT_FOUND;
    }
    HRESULT STDMETHODCALLTYPE GetObjectAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE PutClass(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE PutClassAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    // A class goes with every class derived from it and all their instances.
    HRESULT STDMETHODCALLTYPE DeleteClass(const BSTR strClass, LONG lFlags, IWbemContext* pCtx,
                                          IWbemCallResult** ppCallResult) override
    {
        (void)lFlags;
        (void)pCtx;
        if (ppCallResult)
            *ppCallResult = nullptr;
        std::string name = Narrow(strClass);
        // The call is logged before any check, so refused calls still appear in the log.
        Record("DeleteClass " + ns_ + " " + (strClass ? name : "(null)"));
        if (!strClass || name.empty())
            return WBEM_E_INVALID_PARAMETER;
        if (HRESULT code = Fault("IWbemServices::DeleteClass", name))
            return code;
        WmiNamespaceState* space = Space();
        if (!space)
            return WBEM_E_INVALID_NAMESPACE;
        if (!space->FindClass(name))
            return WBEM_E_NOT_FOUND;
        // The class and every class below it go: subclasses are gathered pass by
        // pass (one pass when nothing derives from it), and the survivors keep
        // their order without being copied.
        std::set<std::string> doomed = {winsim::Upper(name)};
        // Passes repeat until one adds nothing. Example: classes listed as [C : B, B : A] with A
        // doomed: the first pass adds only B, because C comes before B; the second adds C; the
        // third adds nothing and ends the loop.
        for (bool grew = true; grew;) {
            grew = false;
            for (const WmiClass& entry : space->classes) {
                if (!entry.superclass.empty() && doomed.count(winsim::Upper(entry.superclass)) &&
                    doomed.insert(winsim::Upper(entry.name)).second)
                    grew = true;
            }
        }
        // Instances of every doomed class go first, then the classes themselves.
        auto& instances = space->instances;
        instances.erase(std::remove_if(instances.begin(), instances.end(),
                                       [&](const WmiInstance& entry) {
                                           return doomed.count(winsim::Upper(entry.className)) != 0;
                                       }),
                        instances.end());
        space->EraseClasses(doomed);
        return WBEM_S_NO_ERROR;
    }
    HRESULT STDMETHODCALLTYPE DeleteClassAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnum(const BSTR strSuperclass, LONG lFlags, IWbemContext* pCtx,
                                              IEnumWbemClassObject** ppEnum) override
    {
        (void)pCtx;
        if (!ppEnum)
            return WBEM_E_INVALID_PARAMETER;
        *ppEnum = nullptr;
        std::string superclass = Narrow(strSuperclass);
        Record("CreateClassEnum " + ns_ + " " + (strSuperclass ? superclass : "(null)") + " " + Hex(lFlags));
        if (HRESULT code = Fault("IWbemServices::CreateClassEnum", superclass))
            return code;
        WmiNamespaceState* space = Space();
        if (!space)
            return WBEM_E_INVALID_NAMESPACE;
        // A null or empty superclass means every class in the namespace is a candidate.
        if (!superclass.empty() && !space->FindClass(superclass))
            return WBEM_E_INVALID_CLASS;
        bool shallow = (lFlags & WBEM_FLAG_SHALLOW) != 0;
        std::vector<std::shared_ptr<ObjectData>> items;
        for (const WmiClass& entry : space->classes) {
            bool listed;
            // With no superclass, a shallow walk lists only root classes and a deep one lists
            // every class, system classes included. With a superclass, shallow lists its direct
            // children and deep lists all its descendants but not the class itself.
            if (superclass.empty())
                listed = !shallow || entry.superclass.empty();
            else if (shallow)
                listed = winsim::Upper(entry.superclass) == winsim::Upper(superclass);
            else
                listed = space->DerivesFrom(entry.name, superclass);
            if (listed)
                items.push_back(ClassData(*space, ns_, entry));
        }
        *ppEnum = new Enumerator(std::move(items));
        return WBEM_S_NO_ERROR;
    }
    HRESULT STDMETHODCALLTYPE CreateClassEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE PutInstance(IWbemClassObject*, LONG, IWbemContext*, IWbemCallResult**) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE PutInstanceAsync(IWbemClassObject*, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstance(const BSTR strObjectPath, LONG lFlags, IWbemContext* pCtx,
                                             IWbemCallResult** ppCallResult) override
    {
        (void)lFlags;
        (void)pCtx;
        if (ppCallResult)
            *ppCallResult = nullptr;
        std::string path = Narrow(strObjectPath);
        Record("DeleteInstance " + ns_ + " " + (strObjectPath ? path : "(null)"));
        if (!strObjectPath || path.empty())
            return WBEM_E_INVALID_PARAMETER;
        if (HRESULT code = Fault("IWbemServices::DeleteInstance", path))
            return code;
        WmiNamespaceState* space = Space();
        if (!space)
            return WBEM_E_INVALID_NAMESPACE;
        // A full path names its server and namespace before the colon.
        std::string relative = path;
        if (path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0) {
            size_t colon = path.find(':');
            if (colon == std::string::npos)
                return WBEM_E_INVALID_OBJECT_PATH;
            if (winsim::Upper(LocalNamespace(path.substr(0, colon))) != winsim::Upper(ns_))
                return WBEM_E_INVALID_NAMESPACE;
            relative = path.substr(colon + 1);
        }
        std::string className = relative.substr(0, relative.find_first_of(".="));
        // A path with no key part names a class, which DeleteInstance refuses.
        if (className == relative)
            return WBEM_E_INVALID_OBJECT_PATH;  // a class path, not an instance's
        if (!space->FindClass(className))
            return WBEM_E_INVALID_CLASS;
        // Only the first instance whose path matches, ignoring case, is removed.
        for (auto it = space->instances.begin(); it != space->instances.end(); ++it) {
            if (winsim::Upper(it->relativePath) == winsim::Upper(relative)) {
                space->instances.erase(it);
                return WBEM_S_NO_ERROR;
            }
        }
        return WBEM_E_NOT_FOUND;
    }
    HRESULT STDMETHODCALLTYPE DeleteInstanceAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnum(const BSTR strFilter, LONG lFlags, IWbemContext* pCtx,
                                                 IEnumWbemClassObject** ppEnum) override
    {
        (void)pCtx;
        if (!ppEnum)
            return WBEM_E_INVALID_PARAMETER;
        *ppEnum = nullptr;
        std::string className = Narrow(strFilter);
        Record("CreateInstanceEnum " + ns_ + " " + (strFilter ? className : "(null)") + " " + Hex(lFlags));
        if (!strFilter || className.empty())
            return WBEM_E_INVALID_PARAMETER;
        if (HRESULT code = Fault("IWbemServices::CreateInstanceEnum", className))
            return code;
        WmiNamespaceState* space = Space();
        if (!space)
            return WBEM_E_INVALID_NAMESPACE;
        if (!space->FindClass(className))
            return WBEM_E_INVALID_CLASS;
        bool shallow = (lFlags & WBEM_FLAG_SHALLOW) != 0;
        std::vector<std::shared_ptr<ObjectData>> items;
        for (const WmiInstance& entry : space->instances) {
            // The class's own instances always match. Unless WBEM_FLAG_SHALLOW is set, instances
            // of derived classes match too.
            if (winsim::Upper(entry.className) == winsim::Upper(className) ||
                (!shallow && space->DerivesFrom(entry.className, className)))
                items.push_back(InstanceData(*space, ns_, entry));
        }
        *ppEnum = new Enumerator(std::move(items));
        return WBEM_S_NO_ERROR;
    }
    HRESULT STDMETHODCALLTYPE CreateInstanceEnumAsync(const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE ExecQuery(const BSTR, const BSTR, LONG, IWbemContext*, IEnumWbemClassObject**) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE ExecQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemObjectSink*) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQuery(const BSTR, const BSTR, LONG, IWbemContext*,
                                                    IEnumWbemClassObject**) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE ExecNotificationQueryAsync(const BSTR, const BSTR, LONG, IWbemContext*,
                                                         IWbemObjectSink*) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE ExecMethod(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                         IWbemClassObject**, IWbemCallResult**) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE ExecMethodAsync(const BSTR, const BSTR, LONG, IWbemContext*, IWbemClassObject*,
                                              IWbemObjectSink*) override
    {
        return WBEM_E_NOT_SUPPORTED;
    }

private:
    WmiNamespaceState* Space()
    {
        // A namespace no longer present gives null, which every caller turns into
        // WBEM_E_INVALID_NAMESPACE.
        auto found = Current().com.namespaces.find(ns_);
        return found == Current().com.namespaces.end() ? nullptr : &found->second;
    }

    std::string ns_;
};

class Locator : public ComObject<IWbemLocator> {
public:
    Locator() : ComObject<IWbemLocator>(IID_IWbemLocator) {}

    HRESULT STDMETHODCALLTYPE ConnectServer(const BSTR strNetworkResource, const BSTR strUser,
                                            const BSTR strPassword, const BSTR strLocale, LONG lSecurityFlags,
                                            const BSTR strAuthority, IWbemContext* pCtx,
                                            IWbemServices** ppNamespace) override
    {
        (void)strLocale;
        (void)lSecurityFlags;
        (void)strAuthority;
        (void)pCtx;
        if (!ppNamespace || !strNetworkResource)
            return WBEM_E_INVALID_PARAMETER;
        *ppNamespace = nullptr;
        std::string path = Narrow(strNetworkResource);
        // Credentials are only noted in the log. They are never checked.
        Record("ConnectServer " + path + (strUser || strPassword ? " with credentials" : ""));
        if (HRESULT code = Fault("IWbemLocator::ConnectServer", path))
            return code;
        // The server part of the path is dropped, so any server name reaches the local namespaces.
        std::string ns = LocalNamespace(path);
        auto found = Current().com.namespaces.find(ns);
        if (found == Current().com.namespaces.end())
            return WBEM_E_INVALID_NAMESPACE;
        *ppNamespace = new Services(found->first);
        return WBEM_S_NO_ERROR;
    }
};

}  // namespace

IUnknown* WinsimNewLocator()
{
    // The locator comes back holding one reference, which the caller releases.
    return new Locator();
}
