// restore-acl.ps1, written into an undo bundle that holds an owner or a DACL.
#pragma once

extern const char* const kRestoreAclScript;
