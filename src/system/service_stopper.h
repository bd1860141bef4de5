#pragma once

#include <string>
#include <vector>

// Windows' own services (SNMP, WMI) that a stop step stopped, to be started again
// at the end of the action: a production server must not lose its monitoring.
typedef std::vector<std::string> StoppedServices;

// Stops the services of the stop list, then terminates the processes of the kill list; always 0.
// Windows' own services it sent the stop control are added to *stopped when given.
int StopServicesAndProcesses(StoppedServices* stopped = nullptr);

// Stops one service and waits while it reports progress. 0 when the run came
// to its end (stopped, already stopped, or given up), -1 when the manager could
// not be opened, the status not read or the stop control not sent, -2 when the
// service is not installed or the manager handle would not close. *stopControlSent
// tells whether the service accepted the stop control (it was running before).
int StopService(const char* serviceName, bool* stopControlSent = nullptr);

// Starts each service of the list again, reporting each on the console and in the
// application log; a failure is reported and the next one follows. Empties the list.
void StartServicesAgain(StoppedServices* stopped);
