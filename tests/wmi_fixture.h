// Arrangement for the WMI steps on the simulated machine: the run log and the
// COM scope around the operations under test, as the WMI run makes them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim_fixture.h"
#include "wmi/wmi_namespace.h"
#include "wmi/wmi_run_log.h"

extern const char* const kRunLogPath;  // "wmiclean.log" in the current directory, C:\ .

class WmiSimTest : public SimTest {
protected:
    void TearDown() override;

    winsim::ComState& Com() { return M().com; }
    // The run log with its file, then COM with the locator.
    void Begin();
    // A namespace connected through the locator; it lives until End.
    WmiNamespace& Connected(const std::string& path);
    // Destroys the namespace, the COM scope and the run log, in this order.
    void End();
    // The lines of the run log file, which must end each line with CR LF.
    std::vector<std::string> RunLog();

private:
    std::unique_ptr<WmiRunLog> runLog_;
    std::unique_ptr<WmiComScope> scope_;
    std::unique_ptr<WmiNamespace> namespace_;
};

// The lines of a text written in text mode; fails the test on a bare line feed.
std::vector<std::string> CrLfLines(const std::string& bytes);
