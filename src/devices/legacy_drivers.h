#pragma once

// Removes the suite's legacy kernel drivers with their devices, keys and files.
void RemoveLegacyDrivers();

// Removes one legacy driver's device, device-enumeration key, service key and
// driver file, trying every step; 0 when all succeeded, -1 otherwise.
int RemoveLegacyDriver(const char* name, const char* file);
