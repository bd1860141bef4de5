// Registry names as the machine spells them. Names are case-insensitive but
// case-preserving: a key or value put back under the program's own spelling of
// its name would come back spelt differently, so a backup names each as the
// registry's own listing does.
#pragma once

#include "platform/names.h"
#include "platform/win32.h"

// keyPath ("HKLM\..." or "HKCR\...", as KeyPathW gives it) with every component
// below the root spelt as RegEnumKeyExW lists it on its parent. From the first
// component that is missing, or below a level that cannot be opened or listed,
// the rest keeps the given spelling. view is 0 or a KEY_WOW64 flag, as RegKey::Open
// takes it.
NameText StoredKeyPath(const NameText& keyPath, REGSAM view);
// The subkey's name as RegEnumKeyExW lists it on parent; false when parent has no
// subkey of that name or cannot be listed.
bool StoredSubkeyName(HKEY parent, const NameText& name, NameText* stored);
// The value's name as RegEnumValueW lists it in key; false when key has no value of
// that name or cannot be listed. The default value (empty name) is always itself.
bool StoredValueName(HKEY key, const NameText& name, NameText* stored);
