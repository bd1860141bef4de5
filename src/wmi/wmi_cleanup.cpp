#include "wmi/wmi_cleanup.h"

#include <memory>

#include "wmi/autorecover.h"
#include "wmi/wmi_namespace.h"
#include "wmi/wmi_run_log.h"
#include "wmi/wmi_tables.h"
#include "output/text.h"

namespace {

// Creates and connects the namespace; null (with the failure logged and the
// connect result in *result) when it cannot be opened.
std::unique_ptr<WmiNamespace> OpenNamespace(const char* path, HRESULT* result)
{
    auto space = std::make_unique<WmiNamespace>(path);
    *result = space->Connect(g_wbemLocator);
    if (FAILED(*result)) {
        WmiLog("Failed while connecting to namespace ", path, 0);
        return nullptr;
    }
    WmiLog("Connected to namespace ", path, 0);
    return space;
}

// Ends the plan at a failed step: the namespace goes first, then the step's line.
HRESULT Fail(std::unique_ptr<WmiNamespace>* space, const char* line, const char* suffix, HRESULT result)
{
    space->reset();
    WmiLog(line, suffix, 0);
    return result;
}

}  // namespace

HRESULT CleanWmiRepository()
{
    // Declared first, so that it is destroyed last: COM outlives every namespace.
    WmiComScope scope;
    HRESULT result = scope.Initialize();
    if (FAILED(result))
        return result;

    const WmiMatchRule propertyRule = {kClassNameProperty, kSuiteWord, 0};
    const WmiMatchRule qualifierRule = {kProviderQualifier, kProviderWord, 0};

    // The suite's namespace and the mapper's are skipped when they cannot be opened.
    std::unique_ptr<WmiNamespace> space = OpenNamespace(kSuiteNamespace, &result);
    if (space) {
        result = space->RemoveClasses("", &propertyRule, &qualifierRule);
        if (FAILED(result))
            return Fail(&space, "Failed while removing classes.", nullptr, result);
        space.reset();
    }

    space = OpenNamespace(kMapperNamespace, &result);
    if (space) {
        result = space->RemoveClasses("", &propertyRule, &qualifierRule);
        if (FAILED(result))
            return Fail(&space, "Failed while removing classes.", nullptr, result);
        // Already gone is as good as removed.
        result = space->RemoveClass(kMapperClass);
        if (FAILED(result) && result != static_cast<HRESULT>(WBEM_E_NOT_FOUND))
            return Fail(&space, "Failed while removing class ", kMapperClass, result);
        space.reset();
    }

    space = OpenNamespace(kCimv2Namespace, &result);
    if (!space)
        return result;

    // Bindings, registrations, providers and filters before the classes they name.
    ConsolePrintf("\nRemoving Filter to Consumer bindings");
    result = space->RemoveInstances(kBindingClass, kBindingProperty, kSuiteWord, 0);
    if (FAILED(result))
        return Fail(&space, "Failed while removing instances for ", kBindingClass, result);

    ConsolePrintf("\nRemoving provider registration");
    for (size_t i = 0; i < kRegistrationClassCount; i++) {
        const char* registration = kRegistrationClasses[i];
        result = space->RemoveInstances(registration, kRegistrationProperty, kSuiteWord, -1);
        if (SUCCEEDED(result))
            result = space->RemoveInstances(registration, kRegistrationProperty, kProviderWord, -1);
        if (FAILED(result))
            return Fail(&space, "Failed while removing instances for ", registration, result);
    }

    ConsolePrintf("\nRemoving the Win32 Provider");
    result = space->RemoveInstances(kProviderClass, kNameProperty, kSuiteWord, 0);
    if (SUCCEEDED(result))
        result = space->RemoveInstances(kProviderClass, kNameProperty, kProviderWord, 0);
    if (FAILED(result))
        return Fail(&space, "Failed while removing instances for ", kProviderClass, result);

    ConsolePrintf("\nRemoving event filters");
    result = space->RemoveInstances(kEventFilterClass, kNameProperty, kSuiteWord, 0);
    if (FAILED(result))
        return Fail(&space, "Failed while removing instances for ", kEventFilterClass, result);

    ConsolePrintf("\nRemoving classes");
    result = space->RemoveClasses("", &propertyRule, &qualifierRule);
    if (FAILED(result))
        return Fail(&space, "Failed while removing classes.", nullptr, result);
    return result;
}

int RunWmiCleanup(int debugLogging)
{
    WmiRunLog runLog(debugLogging > 0);
    g_wmiRunLog = &runLog;
    runLog.Write("Starting Process", nullptr, 0);
    const char* closing;
    int result;
    // The autorecover edit runs only after a successful plan, with COM already gone.
    if (FAILED(CleanWmiRepository())) {
        closing = "Abnormal termination while updating WMI.";
        result = 1;
    } else if (RemoveAutorecoverEntries()) {
        closing = "Successful completion.";
        result = 0;
    } else {
        closing = "Abnormal termination while updating Autorecover entry.";
        result = 1;
    }
    runLog.Write(closing, nullptr, 0);
    g_wmiRunLog = nullptr;
    return result;
}
