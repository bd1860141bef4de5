// The WMI locator and the services of a namespace over the simulated repository.
// Enumerations are synchronous and hand out copies taken when the call returns.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "wmi_objects.h"

namespace winsim::wmi {

namespace {

std::string Hex(LONG value)
{
    char text[16];
    // Prints the bits unsigned: 1 gives "0x1", and -1 gives "0xffffffff".
    snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(value));
    return text;
}

HRESULT Fault(const std::string& call, const std::string& argument)
{
    // Zero means no fault was arranged for this call and argument.
    return static_cast<HRESULT>(Current().TakeFault(call, argument));
}

void Record(const std::string& line)
{
    // Appends to com.calls, the log of calls that tests read back.
    Current().com.calls.push_back(line);
}

// "\\server\root\cimv2", "//./root/cimv2" and "root\cimv2" all name the local root\cimv2.
std::string LocalNamespace(const std::string& path)
{
    // Slashes become backslashes, then a leading "\\server\" is cut off. For example,
    // "//./root/cimv2" becomes "\\.\root\cimv2" and then "root\cimv2". "\\server" with nothing
    // after it gives "".
    std::string text = path;
    for (char& c : text) {
        if (c == '/')
            c = '\\';
    }
    if (text.rfind("\\\\", 0) == 0) {
        size_t end = text.find('\\', 2);
        text = end == std::string::npos ? "" : text.substr(end + 1);
    }
    return text;
}

// Created for one namespace by ConnectServer. It holds only the namespace's name and finds the
// namespace again on each call.
class Services : public ComObject<IWbemServices> {
public:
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
        // The empty and null checks run before the fault check, so an arranged fault never
        // replaces them.
        if (!strObjectPath || path.empty())
            return WBEM_E_INVALID_PARAMETER;  // the empty path would be a new class: not simulated
        if (HRESULT code = Fault("IWbemServices::GetObject", path))
            return code;
        WmiNamespaceState* space = Space();
        if (!space)
            return WBEM_E_INVALID_NAMESPACE;
        std::string relative;
        if (HRESULT code = RelativePath(path, &relative))
            return code;
        // The class part ends at the first '.' or '='; if there is none, the path names a class.
        std::string className = relative.substr(0, relative.find_first_of(".="));
        const WmiClass* entry = space->FindClass(className);
        if (!entry)
            return className == relative ? WBEM_E_NOT_FOUND : WBEM_E_INVALID_CLASS;
        if (className == relative) {
            *ppObject = NewClassObject(ClassData(*space, ns_, *entry));
            return WBEM_S_NO_ERROR;
        }
        for (const WmiInstance& instance : space->instances) {
            // The whole key text must match apart from case, so "Foo.Name=1" and "Foo.Name=\"1\""
            // name different instances.
            if (winsim::Upper(instance.relativePath) == winsim::Upper(relative)) {
                *ppObject = NewClassObject(InstanceData(*space, ns_, instance));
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
        std::string name;
        WmiNamespaceState* space = nullptr;
        if (HRESULT code = StartDeletion("DeleteClass", strClass, &name, &space))
            return code;
        // The class lookup ignores case, and so does every comparison below.
        if (!space->FindClass(name))
            return WBEM_E_NOT_FOUND;
        // The class and every class below it go: subclasses are gathered pass by
        // pass (one pass when nothing derives from it), and the survivors keep
        // their order without being copied.
        std::set<std::string> doomed = {winsim::Upper(name)};
        // Example: with A, B : A, and C : B, where C comes before B in the vector, pass 1 adds B,
        // pass 2 adds C, and pass 3 adds nothing and ends the loop.
        for (bool grew = true; grew;) {
            grew = false;
            for (const WmiClass& entry : space->classes) {
                if (!entry.superclass.empty() && doomed.count(winsim::Upper(entry.superclass)) &&
                    doomed.insert(winsim::Upper(entry.name)).second)
                    grew = true;
            }
        }
        // An instance goes when its own class is among the doomed ones; instances are removed
        // before the classes.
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
        // A null superclass is logged as "(null)" and then handled like an empty one, which means
        // all classes.
        Record("CreateClassEnum " + ns_ + " " + (strSuperclass ? superclass : "(null)") + " " + Hex(lFlags));
        if (HRESULT code = Fault("IWbemServices::CreateClassEnum", superclass))
            return code;
        WmiNamespaceState* space = Space();
        if (!space)
            return WBEM_E_INVALID_NAMESPACE;
        if (!superclass.empty() && !space->FindClass(superclass))
            return WBEM_E_INVALID_CLASS;
        // With no superclass, shallow lists top-level classes and deep lists all classes. With a
        // superclass, shallow lists its direct subclasses and deep lists every descendant. The
        // superclass itself is never listed.
        bool shallow = (lFlags & WBEM_FLAG_SHALLOW) != 0;
        std::vector<std::shared_ptr<ObjectData>> items;
        for (const WmiClass& entry : space->classes) {
            bool listed;
            if (superclass.empty())
                listed = !shallow || entry.superclass.empty();
            else if (shallow)
                listed = winsim::Upper(entry.superclass) == winsim::Upper(superclass);
            else
                listed = space->DerivesFrom(entry.name, superclass);
            // Items keep the repository's order.
            if (listed)
                items.push_back(ClassData(*space, ns_, entry));
        }
        *ppEnum = NewEnumerator(std::move(items));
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
        std::string path;
        WmiNamespaceState* space = nullptr;
        if (HRESULT code = StartDeletion("DeleteInstance", strObjectPath, &path, &space))
            return code;
        std::string relative;
        if (HRESULT code = RelativePath(path, &relative))
            return code;
        std::string className = relative.substr(0, relative.find_first_of(".="));
        // A path with neither '.' nor '=' names a class, not an instance.
        if (className == relative)
            return WBEM_E_INVALID_OBJECT_PATH;  // a class path, not an instance's
        // The class must exist before any instance is searched for.
        if (!space->FindClass(className))
            return WBEM_E_INVALID_CLASS;
        for (auto it = space->instances.begin(); it != space->instances.end(); ++it) {
            // Only the first instance with a matching path is erased.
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
        // Unlike CreateClassEnum, a class name is required here; the call is logged before the
        // check.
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
            // The class's own instances are always listed, and instances of derived classes are
            // added unless the flag is shallow.
            if (winsim::Upper(entry.className) == winsim::Upper(className) ||
                (!shallow && space->DerivesFrom(entry.className, className)))
                items.push_back(InstanceData(*space, ns_, entry));
        }
        *ppEnum = NewEnumerator(std::move(items));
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
    // What both deletions do first: record the call, refuse a missing name, take a
    // fault a test arranged, and find the namespace they work in.
    HRESULT StartDeletion(const char* call, const BSTR argument, std::string* text, WmiNamespaceState** space)
    {
        *text = Narrow(argument);
        // The call is logged before any check, so rejected calls appear in the log too.
        Record(std::string(call) + " " + ns_ + " " + (argument ? *text : "(null)"));
        if (!argument || text->empty())
            return WBEM_E_INVALID_PARAMETER;
        if (HRESULT code = Fault(std::string("IWbemServices::") + call, *text))
            return code;
        *space = Space();
        return *space ? WBEM_S_NO_ERROR : WBEM_E_INVALID_NAMESPACE;
    }

    // A full path names its server and namespace before the colon; they must be this one.
    HRESULT RelativePath(const std::string& path, std::string* relative) const
    {
        *relative = path;
        // A path that starts with two slashes of either kind must have a colon. For example,
        // "\\.\root\cimv2:Foo.Name=1" maps its prefix to "root\cimv2"; the prefix is compared with
        // ns_ ignoring case, and the rest, "Foo.Name=1", is returned. Any other path is returned
        // whole.
        if (path.rfind("\\\\", 0) == 0 || path.rfind("//", 0) == 0) {
            size_t colon = path.find(':');
            if (colon == std::string::npos)
                return WBEM_E_INVALID_OBJECT_PATH;
            if (winsim::Upper(LocalNamespace(path.substr(0, colon))) != winsim::Upper(ns_))
                return WBEM_E_INVALID_NAMESPACE;
            *relative = path.substr(colon + 1);
        }
        return WBEM_S_NO_ERROR;
    }

    WmiNamespaceState* Space()
    {
        // Looked up by the exact name on each call; the result is nullptr when no such namespace
        // exists.
        auto found = Current().com.namespaces.find(ns_);
        return found == Current().com.namespaces.end() ? nullptr : &found->second;
    }

    // The map key of the namespace found at connection time.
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
        // Both checks come before *ppNamespace is cleared, so on these errors it is left
        // untouched.
        if (!ppNamespace || !strNetworkResource)
            return WBEM_E_INVALID_PARAMETER;
        *ppNamespace = nullptr;
        std::string path = Narrow(strNetworkResource);
        // Credentials are only noted in the log; they are never checked.
        Record("ConnectServer " + path + (strUser || strPassword ? " with credentials" : ""));
        if (HRESULT code = Fault("IWbemLocator::ConnectServer", path))
            return code;
        std::string ns = LocalNamespace(path);
        // Here the namespace must match a map key exactly, letter case included.
        auto found = Current().com.namespaces.find(ns);
        if (found == Current().com.namespaces.end())
            return WBEM_E_INVALID_NAMESPACE;
        *ppNamespace = new Services(found->first);
        return WBEM_S_NO_ERROR;
    }
};

}  // namespace

}  // namespace winsim::wmi

// Called by CoCreateInstance for the locator class.
IUnknown* WinsimNewLocator()
{
    // Starts with one reference, owned by whoever receives the pointer.
    return new winsim::wmi::Locator();
}
