#pragma once
// Stands in for the library's proxies/directdraw4_proxy.h: the loaders need
// only the real DirectDraw object their surfaces are made on.
#include "proxies/com.h"

extern IDirectDraw4* realDirectDraw4;
