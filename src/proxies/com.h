#pragma once
// The proxies are plain structs whose first member is the table pointer, so the
// DirectX interfaces are used in their C form: typed tables (IDirectDraw4Vtbl...)
// that our own tables are built as, and IDirectDraw4_Release(p)-style calls.
#ifndef CINTERFACE
#define CINTERFACE
#endif
#ifndef COBJMACROS
#define COBJMACROS
#endif

#include <windows.h>

#include <d3d.h>
#include <ddraw.h>
