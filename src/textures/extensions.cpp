#include "extensions.h"

#include "startup/settings.h"

#include <windows.h>

void enableTextureExtensions()
{
    settings.Thief2Extensions = readIntegerSetting("Thief2Extensions", 0);
    switch (settings.Thief2Extensions) {
    case 0:
        return;
    case 1:
    case 2:
        // The executable test and the patches are not part of this build yet:
        // the game runs untouched, as with an incompatible executable in mode 1.
        settings.Thief2Extensions = 0;
        return;
    default:
        ExitProcess(unsigned(-1));
    }
}
