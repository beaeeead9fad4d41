/*
 * Starts programs for tests, watches them with time limits and collects how they ended.
 * ChildProcess owns one process from constructor to destructor, and runToEnd polls it, answering
 * its first "Error" box on the way. runConsoleProgram instead gathers output through a pipe and
 * closes its own handles. Both build their command line with commandLineFor.
 */
#include "child_process.h"

#include <stdexcept>
#include <vector>

namespace {

// Passing the last window found makes the search go on behind it. The title alone is not enough,
// since another process may show an "Error" box at the same time.
HWND findErrorBox(DWORD processId)
{
    for (HWND window = FindWindowExA(nullptr, nullptr, nullptr, "Error"); window;
         window = FindWindowExA(nullptr, window, nullptr, "Error")) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId)
            return window;
    }
    return nullptr;
}

std::string windowText(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

ErrorBox describe(HWND box)
{
    ErrorBox info;
    info.title = windowText(box);
    char text[1024] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the static control of a message box
    info.text = text;
    info.hasOwner = GetWindow(box, GW_OWNER) != nullptr;
    // GetDlgItem gives null for a button the box lacks, so this tests which buttons exist.
    info.onlyOk = GetDlgItem(box, IDOK) && !GetDlgItem(box, IDCANCEL) && !GetDlgItem(box, IDYES) &&
                  !GetDlgItem(box, IDNO);
    return info;
}

}  // namespace

std::vector<char> commandLineFor(const std::string& program, const std::string& arguments)
{
    std::string commandLine;
    // The quotes keep a path with spaces in one piece: C:\my game\a.exe with -x becomes "C:\my
    // game\a.exe" -x.
    commandLine.append(1, '"').append(program).append(1, '"');
    if (!arguments.empty())
        commandLine.append(1, ' ').append(arguments);
    std::vector<char> writable(commandLine.begin(), commandLine.end());
    writable.push_back('\0');
    return writable;
}

ChildProcess::ChildProcess(const TestFolder& folder, const std::string& program, const std::string& arguments)
{
    std::vector<char> writable = commandLineFor(folder.file(program), arguments);
    const std::string commandLine(writable.data());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // A throw here skips the destructor, which is right because no process handles were obtained.
    if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.path().c_str(), &startup, &process_))
        throw std::runtime_error("cannot start " + commandLine);
}

ChildProcess::~ChildProcess()
{
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 99);
        // TerminateProcess returns before the process is gone, hence the second wait.
        WaitForSingleObject(process_.hProcess, 5000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

Outcome ChildProcess::runToEnd(DWORD timeoutMs, const std::function<void(HANDLE)>& whileBoxShown)
{
    Outcome outcome;
    DWORD start = GetTickCount();
    // Unsigned subtraction keeps the elapsed time right even when the tick count wraps to zero.
    while (GetTickCount() - start < timeoutMs) {
        // The 20 ms wait also paces the loop between searches for a box.
        if (WaitForSingleObject(process_.hProcess, 20) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(process_.hProcess, &code);
            outcome.exitCode = code;
            return outcome;
        }
        if (!outcome.box) {
            if (HWND box = findErrorBox(process_.dwProcessId)) {
                if (whileBoxShown)
                    whileBoxShown(process_.hProcess);
                outcome.box = describe(box);
                // Posted, not sent, so this loop does not block on the child's handling of the
                // click.
                PostMessageA(box, WM_COMMAND, IDOK, 0);
            }
        }
    }
    return outcome;
}

Outcome runHost(const TestFolder& folder, const std::string& arguments, DWORD timeoutMs)
{
    ChildProcess host(folder, "attach_host.exe", arguments);
    return host.runToEnd(timeoutMs);
}

std::string hostValue(const std::string& out, const std::string& key)
{
    const std::string lines = "\n" + out;  // every line after a newline, the first too
    const std::string wanted = "\n" + key + "=";
    auto at = lines.find(wanted);
    if (at == std::string::npos)
        return "missing";
    at += wanted.size();
    // On a last line without a newline, find gives npos and the length is still large enough to
    // take the rest.
    return lines.substr(at, lines.find('\n', at) - at);
}

ConsoleRun runConsoleProgram(const std::string& program, const std::string& arguments, const std::string& folder)
{
    ConsoleRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return run;
    // The pipe was created inheritable for the write end's sake; the child must not get the read
    // end as well.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::vector<char> writable = commandLineFor(program, arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &startup, &process);
    // With this copy left open, the final ReadFile loop would wait forever instead of seeing the
    // pipe end.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return run;
    }
    // The pipe ends when the program does; a program still running after a
    // minute is ended and counts as failed.
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD waiting = 0;
        // Peeking first means ReadFile is called just when bytes are there, so a silent program
        // cannot block the loop.
        if (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
            std::vector<char> bytes(waiting);
            DWORD got = 0;
            if (ReadFile(readEnd, bytes.data(), waiting, &got, nullptr))
                run.out.append(bytes.data(), got);
            continue;
        }
        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
            char bytes[4096];
            DWORD got = 0;
            // Picks up what was written between the last peek and the exit.
            while (ReadFile(readEnd, bytes, sizeof bytes, &got, nullptr) && got > 0)
                run.out.append(bytes, got);
            GetExitCodeProcess(process.hProcess, &run.exitCode);
            break;
        }
        if (GetTickCount() - start > 60000) {
            // run.exitCode is not updated on this path, so it keeps its initial 0xFFFFFFFF.
            TerminateProcess(process.hProcess, 0xFFFFFFFF);
            WaitForSingleObject(process.hProcess, 5000);
            break;
        }
        Sleep(10);
    }
    CloseHandle(readEnd);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}
