#pragma once
// Alt+Enter: the player switches between full screen and a window while the
// game runs. The key is seen in the game's window procedure (present/gamma.cpp
// watches it) and only noted there: the game's thread may be inside a
// DirectDraw call that pumps the window's messages (the platform sends the
// window messages while it changes the level or the mode), so the switch
// itself waits for the next Flip, or the next menu picture, on the game's
// thread (PrimarySurfaceProxy::switchWindowModeIfAsked).

#include "proxies/com.h"

enum class AltEnter { none, pressed, echo };

// pressed: the key went down with Alt held (not a repeat of a held key);
// echo: the rest of the same key (its repeats, its character, its release),
// which the game must not see either; none: any other message.
AltEnter altEnterIn(UINT message, WPARAM wParam, LPARAM lParam);

// From the window procedure: a switch is wanted (a second press before it is
// made takes it back).
void askForWindowSwitch();
// From the game's thread: whether a switch is wanted (take: and forget it).
bool windowSwitchWanted();
bool takeWindowSwitchRequest();
