#pragma once
// Stands in for the library's proxies/com.h: the Windows, DirectDraw and
// Direct3D declarations, here the native stand-in's.
#include "windows.h"

#include "d3d.h"
#include "ddraw.h"
