#pragma once
// Key input the way the bench needs it: SendInput, then pump messages until the
// key state has arrived (it does so asynchronously inside Wine's desktop).
// Header-only, so the child programs can use it without the test library.

#include <windows.h>

inline void pumpMessages(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(5);
    } while (GetTickCount() - start < ms);
}

inline void sendKey(WORD key, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    SendInput(1, &input, sizeof input);
}

// Pumps until the key shows as down (true) or the time is up (false).
inline bool waitForKeyDown(WORD key, DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        pumpMessages(10);
        if (GetAsyncKeyState(key) & 0x8000)
            return true;
    } while (GetTickCount() - start < ms);
    return false;
}

// Pumps until the key shows as up.
inline bool waitForKeyUp(WORD key, DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        pumpMessages(10);
        if (!(GetAsyncKeyState(key) & 0x8000))
            return true;
    } while (GetTickCount() - start < ms);
    return false;
}
