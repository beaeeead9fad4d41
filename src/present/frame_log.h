#pragma once
// FrameLog=1: .\morva-frames.csv, one line per game-mode frame, for players'
// reports. The game's thread only puts each frame's figures in a ring of fixed
// size (present/frame_log_format.h); a writer thread formats and writes them.
// A frame never waits for the disk and never calls a file function: when the
// ring is full its line is dropped and counted, and the writer says so in the
// file. After frameLogCapLines lines a last line says the log stops.

#include "present/frame_log_format.h"

#include <windows.h>

#include <cstdint>

inline constexpr char frameLogFileName[] = ".\\morva-frames.csv";
inline constexpr std::uint32_t defaultFrameLogCapLines = 1000000;
inline constexpr std::size_t frameLogRingCapacity = 4096;  // about a minute at 60 frames a second

// 1,000,000 frames (about 4 1/2 hours at 60 a second, some 40 MB); a test
// may set a smaller cap before the log starts.
extern std::uint32_t frameLogCapLines;

// On the game's thread, outside any frame (when its primary is made): with
// FrameLog on, starts the writer, which creates the file (or, for the
// process's next DirectDraw object, goes on appending to it). The frames'
// times count from the first start.
void startFrameLog();
// Whether frames are to be timed for the log.
bool frameLogging();
// The counter's value when the log started.
std::int64_t frameLogOrigin();
// At the end of a game-mode frame, on the game's thread: never waits.
void logFrame(const FrameRecord& record);
// The game's final Release of its DirectDraw object, on its thread: the
// writer writes what is queued and stops, and the file is closed. Waits a
// generous bound at most. Never inside DllMain; at the end of the process
// nothing is done (what the writer has not written yet is lost).
void stopFrameLog();
// How many frames went without a line since the log started.
std::uint32_t framesWithoutALine();

// The writer's file call, which a test answers itself to stand for a slow disk.
struct FrameLogPlatform {
    BOOL(WINAPI* writeFile)(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
};
extern FrameLogPlatform frameLogPlatform;

// At a FreeLibrary (never at the end of the process): a file a stopped writer
// left open is closed, and the log is as it was before its first start, as in
// a library loaded afresh (a test in one process calls it between cases).
void closeFrameLogAtUnload();
