#pragma once
// A child program run from a test folder under the same Wine, with bounded waits.

#include "test_folder.h"

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct ErrorBox {
    std::string title;
    std::string text;
    bool hasOwner = false;
    bool onlyOk = false;  // an OK button and neither Cancel, Yes nor No
};

struct Outcome {
    std::optional<DWORD> exitCode;  // none: still running when the wait ran out
    std::optional<ErrorBox> box;    // the "Error" box the child showed, answered with OK
};

class ChildProcess {
public:
    // Starts folder\program with the folder as current directory.
    ChildProcess(const TestFolder& folder, const std::string& program, const std::string& arguments = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits for the end, answering a message box titled "Error" of this process
    // with OK; whileBoxShown, if given, runs first with the child's process handle.
    Outcome runToEnd(DWORD timeoutMs = 30000, const std::function<void(HANDLE)>& whileBoxShown = {});

private:
    PROCESS_INFORMATION process_{};
};

// The command line that starts program (its full path) with the arguments, as
// CreateProcessA takes it: writable, ending in a zero.
std::vector<char> commandLineFor(const std::string& program, const std::string& arguments);

// The value of a "key=value" line of a host's output; "missing" when no line
// starts with that key.
std::string hostValue(const std::string& out, const std::string& key);

// Starts attach_host.exe in a game folder and waits for its end.
Outcome runHost(const TestFolder& folder, const std::string& arguments = {}, DWORD timeoutMs = 30000);

struct ConsoleRun {
    DWORD exitCode = 0xFFFFFFFF;  // still the same when the program did not end in time
    std::string out;              // what it wrote, standard output and error together
};

// Runs a console program (its full path) in folder with the arguments, reading
// its output through a pipe until it ends; one still running after a minute
// is ended and counts as failed.
ConsoleRun runConsoleProgram(const std::string& program, const std::string& arguments, const std::string& folder);
