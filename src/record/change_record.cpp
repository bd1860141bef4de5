#include "record/change_record.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/change.h"
#include "platform/win32.h"
#include "platform/full_path.h"
#include "platform/names.h"
#include "output/log.h"
#include "output/system_text.h"
#include "output/text.h"
#include "record/change_names.h"
#include "record/preview_predictor.h"
#include "record/undo_bundle.h"

namespace {

// JSON text of a target named exactly, in UTF-16.
std::string JsonString(const NameText& name)
{
    std::string out = "\"";
    for (unsigned char c : Utf8Name(name)) {
        char escape[8];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20) {
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// JSON text of ANSI bytes: the code page's characters, read as UTF-16 and written
// as UTF-8 like any name.
std::string JsonString(const std::string& ansi)
{
    NameText wide(ansi.size(), 0);
    int count = ansi.empty() ? 0
                             : MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0],
                                                   static_cast<int>(wide.size()));
    wide.resize(count > 0 ? static_cast<size_t>(count) : 0);
    return JsonString(wide);
}

std::string ErrorText(DWORD code)
{
    return code == ERROR_SUCCESS ? std::string() : ErrorTextInLine(code);
}

// The machine answered that what the change acts on is not there: nothing was left to
// delete or stop. Such a change is counted apart, not as a failure.
bool AlreadyAbsent(const change::Change& change, DWORD code)
{
    switch (change.kind) {
    case change::kDeleteWmiClass:
    case change::kDeleteWmiInstance:
        return code == static_cast<DWORD>(WBEM_E_NOT_FOUND);
    case change::kStopService:
        return code == ERROR_SERVICE_DOES_NOT_EXIST || code == ERROR_SERVICE_NOT_ACTIVE;
    case change::kDeleteKey:
    case change::kDeleteLink:
    case change::kDeleteValue:
    case change::kReplaceDacl:
    case change::kReplaceOwner:
    case change::kDeleteFile:
    case change::kRemoveDirectory:
    case change::kSetAttributes:
    case change::kScheduleDeletion:
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    default:
        return false;  // a program that cannot be started, a device or process left in place
    }
}

// Whether path lies below directory, both in one case as the run's record places are.
bool LiesBelow(const NameText& path, const NameText& directory)
{
    return path != directory && IsSameOrBelow(path, directory);
}

// What a change acts on, exactly: two files that the console shows alike are two targets.
NameText ExactTarget(const change::Change& change)
{
    return change.exactTarget.empty() ? WidenName(change.target.c_str()) : change.exactTarget;
}

class ChangeRecord : public change::Observer {
public:
    bool preview = false;
    PreviewPredictor predictor;
    FILE* report = nullptr;
    NameText reportPath;     // in normal form, as RecordPlaceOf compares
    std::string bundlePath;  // as -b gave it
    UndoBundle bundle;
    std::string step;
    std::string backupFile;
    int counts[change::kKindCount] = {};
    int attempted = 0;
    int failed = 0;
    int absent = 0;           // nothing there to change
    int awaitingRestart = 0;  // refused now, finished by the restart
    std::vector<NameText> scheduled;
    bool deviceRestart = false;
    bool reportUnwritten = false;
    DWORD refusal = ERROR_SUCCESS;  // this change was refused before it was tried
    // Refused changes by kind and target, until a later change settles them: the same
    // change made another way (a DACL replaced once the key was taken over), or the
    // file scheduled for deletion at the restart.
    std::map<std::pair<int, NameText>, int> refused;

    // Takes the refusals of this kind and target off the failures; how many there were.
    int Settle(change::Kind kind, const NameText& target)
    {
        auto found = refused.find({kind, target});
        if (found == refused.end())
            return 0;
        int count = found->second;
        refused.erase(found);
        failed -= count;
        return count;
    }

    // A directory that the restart empties: a file below it is scheduled, and nothing
    // below it is refused for good.
    bool EmptiedByRestart(const NameText& directory) const
    {
        // The changes' own spellings: letter case aside.
        NameText upper = UpperCased(directory);
        for (const auto& entry : refused) {
            if (LiesBelow(UpperCased(entry.first.second), upper))
                return false;
        }
        for (const NameText& path : scheduled) {
            if (LiesBelow(UpperCased(path), upper))
                return true;
        }
        return false;
    }

    void Count(const change::Change& change, bool succeeded, DWORD code)
    {
        attempted++;
        NameText target = ExactTarget(change);
        if (succeeded) {
            counts[change.kind]++;
            Settle(change.kind, target);
            if (change.kind == change::kScheduleDeletion) {
                scheduled.push_back(target);
                awaitingRestart += Settle(change::kDeleteFile, target);
                awaitingRestart += Settle(change::kSetAttributes, target);
            }
        } else if (refusal == ERROR_SUCCESS && AlreadyAbsent(change, code)) {
            absent++;
        } else if (refusal == ERROR_SUCCESS && change.kind == change::kRemoveDirectory &&
                   code == ERROR_DIR_NOT_EMPTY && EmptiedByRestart(target)) {
            awaitingRestart++;
        } else {
            failed++;
            refused[{change.kind, target}]++;
        }
    }
    std::map<std::string, int> bundleHolds;  // a preview's bundle: what it would hold

    ChangeNamer namer;

    DWORD Before(change::Change& change) override
    {
        // The detail only shows in a plan line or a report record.
        namer.Name(change, preview || report);
        refusal = Refusal(change);
        return refusal;
    }

    void RestartNeeded() override { deviceRestart = true; }

    bool KeepsRecords() override { return !bundlePath.empty() || !reportPath.empty(); }

    unsigned RecordPlaceOf(const NameText& normalPath) override
    {
        unsigned place = 0;
        if (bundle.Wrote(normalPath) || (!reportPath.empty() && reportPath == normalPath))
            place |= change::kRecordFile;
        const NameText& directory = bundle.LongDirectory();
        if (!directory.empty() && (directory == normalPath || LiesBelow(normalPath, directory)))
            place |= change::kInRecordDirectory;
        if ((!directory.empty() && LiesBelow(directory, normalPath)) || LiesBelow(reportPath, normalPath))
            place |= change::kHoldsRecord;
        return place;
    }

    DWORD Refusal(const change::Change& change)
    {
        backupFile.clear();
        if (preview)
            return ERROR_SUCCESS;
        if (!bundle.IsOpen())
            return ERROR_SUCCESS;
        return bundle.Save(change, &backupFile);
    }

    void After(const change::Change& change, bool succeeded, DWORD code) override
    {
        Count(change, succeeded, code);
        if (preview && succeeded && !bundlePath.empty()) {
            if (const char* holding = UndoBundle::Holding(change.kind))
                bundleHolds[holding]++;
        }
        if (preview && succeeded)
            printf("%s %s%s%s\n", KindName(change.kind), change.target.c_str(),
                   change.detail.empty() ? "" : " ", change.detail.c_str());
        if (bundle.IsOpen() && !preview)
            bundle.Settle(change, succeeded);
        if (!report)
            return;
        char number[16];
        snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(code));
        // WMI results are HRESULTs: their text comes from the code itself, not the system's table.
        bool hresult = change.kind == change::kDeleteWmiClass || change.kind == change::kDeleteWmiInstance;
        std::string record = "{\"record\":\"change\",\"step\":" + JsonString(step) +
                             ",\"action\":" + JsonString(KindName(change.kind)) +
                             ",\"target\":" +
                             (change.exactTarget.empty() ? JsonString(change.target) : JsonString(change.exactTarget)) + ",\"detail\":" + JsonString(change.detail) +
                             ",\"preview\":" + (preview ? "true" : "false") +
                             ",\"succeeded\":" + (succeeded ? "true" : "false") + ",\"result\":" + number +
                             ",\"error\":" + JsonString(hresult ? std::string() : ErrorText(code)) +
                             ",\"backup\":" + (backupFile.empty() ? std::string("null") : JsonString(backupFile)) +
                             "}";
        Write(record);
    }

    void Write(const std::string& record)
    {
        if (!report)
            return;
        fprintf(report, "%s\n", record.c_str());
        // On disk at once: a run that dies still leaves every record before it.
        fflush(report);
    }
};

ChangeRecord* g_record = nullptr;


ChangeRecord& Record()
{
    if (!g_record) {
        g_record = new ChangeRecord;
        change::SetObserver(g_record);
    }
    return *g_record;
}

}  // namespace

void StartPreview()
{
    Record().preview = true;
    change::SetPredictor(&Record().predictor);
}

bool StartUndoBundle(const char* directory)
{
    ChangeRecord& record = Record();
    const char* reason = nullptr;
    // Named by its full path from here on, checked and written alike: "C:" is the
    // current directory of drive C, not its root.
    NameText full;
    switch (MakeFullLongPath(WidenName(directory), &full, false) ? UndoBundle::Check(full) : UndoBundle::kNotADirectory) {
    case UndoBundle::kNotEmpty: reason = "it is not empty, and a bundle is never written over another"; break;
    case UndoBundle::kNotADirectory: reason = "it is not a directory"; break;
    case UndoBundle::kSystemDirectory: reason = "it is a drive root or the Windows, system or profiles directory"; break;
    case UndoBundle::kUsable: break;
    }
    // A preview makes nothing: its plan says what the bundle would hold.
    if (!reason && !record.preview && !record.bundle.Open(full))
        reason = "the directory and its files cannot be created";
    if (reason) {
        char message[kMessageSize];
        FormatLine(message, sizeof message, "Unable to use %s as the undo bundle: %s; the run stops here", directory,
                   reason);
        ReportLine(message);
        return false;
    }
    record.bundlePath = directory;
    return true;
}

bool NamesUndoBundleFile(const char* directory, const char* path)
{
    return UndoBundle::IsBundleFile(NormalPath(WidenName(directory)), NormalPath(WidenName(path)));
}

void StartRunReport(const char* path)
{
    ChangeRecord& record = Record();
    if (record.report)
        fclose(record.report);
    record.report = fopen(path, "w");
    // Resolved once the file exists: an 8.3 spelling has a long form only then.
    record.reportPath = record.report ? NormalPath(WidenName(path)) : NameText();
    if (!record.report) {
        record.reportUnwritten = true;
        printf("\nUnable to open the run report %s\n", path);
    }
}

void BeginStep(const char* name)
{
    if (!g_record)
        return;
    g_record->step = name;
    g_record->Write("{\"record\":\"step\",\"step\":" + JsonString(name) + "}");
}

void StartCounting()
{
    Record();
}

RunOutcome FinishChangeRecord()
{
    RunOutcome outcome;
    if (!g_record)
        return outcome;
    ChangeRecord& record = *g_record;
    outcome.failed = record.failed;
    outcome.restartNeeded = !record.scheduled.empty() || record.deviceRestart;
    outcome.reportUnwritten = record.reportUnwritten;
    if (record.preview) {
        printf("\nPlanned changes:\n");
        for (int kind = 0; kind < change::kKindCount; kind++) {
            if (record.counts[kind])
                printf("%6d %s\n", record.counts[kind], KindName(static_cast<change::Kind>(kind)));
        }
        if (!record.bundlePath.empty()) {
            printf("\nThe undo bundle %s would hold:\n", record.bundlePath.c_str());
            for (const auto& holding : record.bundleHolds)
                printf("%6d %s\n", holding.second, holding.first.c_str());
        }
    }
    if (record.report) {
        std::string counts;
        for (int kind = 0; kind < change::kKindCount; kind++) {
            if (!record.counts[kind])
                continue;
            char number[16];
            snprintf(number, sizeof number, "%d", record.counts[kind]);
            counts += (counts.empty() ? "" : ",") + JsonString(KindName(static_cast<change::Kind>(kind))) +
                      ":" + number;
        }
        std::string files;
        for (const NameText& path : record.scheduled)
            files += (files.empty() ? "" : ",") + JsonString(path);
        char totals[128];
        snprintf(totals, sizeof totals, "\"attempted\":%d,\"failed\":%d,\"absent\":%d,\"awaitingRestart\":%d",
                 record.attempted, record.failed, record.absent, record.awaitingRestart);
        record.Write(std::string("{\"record\":\"summary\",\"preview\":") + (record.preview ? "true" : "false") + "," +
                     totals + ",\"counts\":{" + counts + "},\"scheduledAtRestart\":[" + files +
                     "],\"restartNeeded\":" + (outcome.restartNeeded ? "true" : "false") + "}");
        fclose(record.report);
        record.report = nullptr;
    }
    change::SetObserver(nullptr);
    change::SetPredictor(nullptr);
    delete g_record;
    g_record = nullptr;
    return outcome;
}
