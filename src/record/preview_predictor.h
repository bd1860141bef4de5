// The preview's model of what Windows would answer to each change it does not make:
// what the preview has taken away stays gone for the rest of the run, as it would.
#pragma once

#include <set>
#include <string>

#include "platform/change.h"
#include "platform/names.h"

class PreviewPredictor : public change::Predictor {
public:
    DWORD Predict(const change::Change& change) override;
    bool GrantsAccess(HKEY root, const char* path) override;

private:
    bool IsGone(const char* prefix, const std::string& name) const;
    bool IsKeyGone(const std::string& keyName) const;
    bool IsEmptied(const NameText& path) const;
    DWORD Taken(const char* prefix, const std::string& name, DWORD predicted);
    DWORD PredictFileDeletion(const NameText& path) const;
    DWORD PredictPath(const NameText& path, bool directory) const;
    DWORD PredictValueDeletion(const change::Change& change);
    DWORD PredictKeyDeletion(const change::Change& change);
    DWORD PredictSecurity(const change::Change& change) const;

    // What the preview has taken away so far ("F:" files and directories, "K:" keys, "V:" values,
    // "O:" owners and "D:" DACLs replaced, "P:" processes ended), upper-cased.
    std::set<std::string> gone_;
    // Keys and values the preview has taken away, by the name the system gives the key
    // (RegistryKeyName): a key both registry views share goes from both with its first deletion.
    std::set<std::string> goneKeys_;
    std::set<std::string> goneValues_;
};
