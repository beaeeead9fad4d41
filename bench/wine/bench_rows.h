#pragma once
// What the Wine benchmarks share: the clock, a child run of the same program
// from a fresh folder, and the one line format tools/run-bench.sh gathers into
// its table:
//   row|case|measured|baseline case|baseline measured|ratio
// A benchmark never passes or fails; it prints what it measured.
#include "child_process.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

inline double nowMs()
{
    static const double perMs = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return double(frequency.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER value;
    QueryPerformanceCounter(&value);
    return double(value.QuadPart) / perMs;
}

// Milliseconds per frame over `timed` frames after `warmup` untimed ones; -1
// when a frame fails.
template <typename Frame>
double msPerFrame(Frame frame, int warmup, int timed)
{
    for (int i = 0; i < warmup; ++i)
        if (!frame())
            return -1;
    double start = nowMs();
    for (int i = 0; i < timed; ++i)
        if (!frame())
            return -1;
    return (nowMs() - start) / timed;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline std::string formatted(double value, const char* unit)
{
    char text[64];
    std::snprintf(text, sizeof text, value >= 100 ? "%.0f %s" : value >= 10 ? "%.1f %s" : "%.2f %s", value, unit);
    return text;
}

// One line of the table. A negative measurement means the case could not run;
// an empty baseline name, a case measured on its own.
inline std::string row(const std::string& name, double value, const char* unit, const std::string& baseline,
                       double baselineValue, const char* baselineUnit)
{
    if (baseline.empty())
        return "row|" + name + "|" + (value < 0 ? std::string("failed") : formatted(value, unit)) + "|-|-|-\n";
    std::string line = "row|" + name + "|" + (value < 0 ? std::string("failed") : formatted(value, unit)) + "|" +
                       baseline + "|" + (baselineValue < 0 ? std::string("failed") : formatted(baselineValue, baselineUnit)) +
                       "|";
    char ratio[32] = "-";
    if (value >= 0 && baselineValue > 0)
        std::snprintf(ratio, sizeof ratio, "%.2f", value / baselineValue);
    return line + ratio + "\n";
}

// Runs this program again as `program arguments` in a fresh folder holding a
// copy of it, the built ddraw.dll and morva.ini with iniLines, and returns what
// the child wrote to result.txt there (empty: it wrote nothing).
inline std::string runChildBench(const std::string& program, const std::string& arguments,
                                 const std::string& iniLines, DWORD timeoutMs)
{
    TestFolder folder;
    folder.copyFromBuild(program);
    folder.copyFromBuild("ddraw.dll");
    folder.write("morva.ini", "[Main]\n" + iniLines);
    ChildProcess child(folder, program, arguments);
    Outcome outcome = child.runToEnd(timeoutMs);
    std::string result = folder.exists("result.txt") ? folder.read("result.txt") : std::string();
    if (!outcome.exitCode)
        result += "# the child did not end in time\n";
    else if (*outcome.exitCode != 0)
        result += "# the child ended with exit code " + std::to_string(*outcome.exitCode) + "\n";
    return result;
}

// The value of `key=` in a child's result.
inline std::string resultValue(const std::string& result, const std::string& key)
{
    const std::string text = "\n" + result;
    auto at = text.find("\n" + key + "=");
    if (at == std::string::npos)
        return {};
    at += key.size() + 2;
    return text.substr(at, text.find('\n', at) - at);
}
