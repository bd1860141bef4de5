#pragma once

// Hands every present device described exactly as name to its class installer
// for removal; 1 when at least one matched, 0 otherwise.
int RemoveDeviceByName(const char* name);
