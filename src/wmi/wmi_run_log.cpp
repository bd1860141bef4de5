#include "wmi/wmi_run_log.h"

#include "output/system_text.h"
#include "output/text.h"
#include "platform/text_sizes.h"

WmiRunLog* g_wmiRunLog = nullptr;
IWbemLocator* g_wbemLocator = nullptr;

// ---------------------------------------------------------------- run log

WmiRunLog::WmiRunLog(bool debugLogging)
{
    // In the current directory, replaced at every run with -d; a file that
    // cannot be created only loses the lines.
    if (debugLogging)
        file_ = fopen("wmiclean.log", "w");
}

WmiRunLog::~WmiRunLog()
{
    if (file_)
        fclose(file_);
}

void WmiRunLog::WriteLine(const char* text, const char* suffix)
{
    fputs(text, file_);
    if (suffix)
        fputs(suffix, file_);
    fputs("\n", file_);
    // Every line is on disk at once, so that a run that dies leaves its trail.
    fflush(file_);
}

void WmiRunLog::Write(const char* text, const char* suffix, HRESULT code)
{
    if (!file_)
        return;
    WriteLine(text, suffix);
    if (code >= 0)
        return;
    char systemText[kMessageSize];
    GetErrorText(static_cast<DWORD>(code), systemText);
    // The line holds 255 characters at most: a longer system text is cut.
    char line[kMessageSize];
    FormatLine(line, sizeof line, "Error (%x): %s", static_cast<unsigned>(code), systemText[0] ? systemText : "(null)");
    line[255] = '\0';
    WriteLine(line, nullptr);
}

void WmiLog(const char* text, const char* suffix, HRESULT code)
{
    if (g_wmiRunLog)
        g_wmiRunLog->Write(text, suffix, code);
}

// ---------------------------------------------------------------- COM scope

HRESULT WmiComScope::Initialize()
{
    if (g_wbemLocator)
        return 0;
    HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(result)) {
        WmiLog("Failed to initialize COM library.", nullptr, result);
        return result;
    }
    comInitialized_ = true;
    result = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_CONNECT, RPC_C_IMP_LEVEL_IDENTIFY,
                                  nullptr, EOAC_NONE, nullptr);
    if (FAILED(result)) {
        WmiLog("Failed to initialize security.", nullptr, result);
        return result;
    }
    result = CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<LPVOID*>(&g_wbemLocator));
    if (FAILED(result)) {
        g_wbemLocator = nullptr;
        WmiLog("Failed to create IWbemLocator object.", nullptr, result);
        return result;
    }
    return 0;
}

WmiComScope::~WmiComScope()
{
    if (g_wbemLocator) {
        g_wbemLocator->Release();
        g_wbemLocator = nullptr;
    }
    // Only an initialisation that succeeded is undone: an unbalanced
    // CoUninitialize would tear down an apartment this scope does not own.
    if (comInitialized_)
        CoUninitialize();
}
