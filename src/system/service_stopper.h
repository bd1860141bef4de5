#pragma once

// Stops the services of the stop list, then terminates the processes of the kill list; always 0.
int StopServicesAndProcesses();

// Stops one service and waits while it reports progress. 0 when the run came
// to its end (stopped, already stopped, or given up), -1 when the manager could
// not be opened, the status not read or the stop control not sent, -2 when the
// service is not installed or the manager handle would not close.
int StopService(const char* serviceName);
