/*
 * Each list macro applies a one-argument macro X to the method names of one interface, so the same
 * list can expand into table assignments, enumerators or assertions depending on the X it is
 * given. The checks at the end expand each list twice: first to number the names from 0, then to
 * compare each number with the field's offset in the platform's table struct. All of this happens
 * at compile time, so a list that disagrees with the header stops the build.
 */
#pragma once
// The slot lists of the COM interfaces the game is handed, each written once.
// They drive building the proxies' tables, naming slots, and the checks below
// that each list matches the platform header's table slot for slot.

#include "proxies/com.h"

#include <cstddef>

// The order is the binary slot order, not a matter of taste: GetAvailableVidMem comes after
// WaitForVerticalBlank although the names before it run alphabetically. A name left out would
// leave its entry unset in MORVA_REFUSING_TABLE, which fills a local table only through this list.
#define MORVA_IDIRECTDRAW4_SLOTS(X) \
    X(QueryInterface) X(AddRef) X(Release) X(Compact) X(CreateClipper) X(CreatePalette) \
    X(CreateSurface) X(DuplicateSurface) X(EnumDisplayModes) X(EnumSurfaces) X(FlipToGDISurface) \
    X(GetCaps) X(GetDisplayMode) X(GetFourCCCodes) X(GetGDISurface) X(GetMonitorFrequency) \
    X(GetScanLine) X(GetVerticalBlankStatus) X(Initialize) X(RestoreDisplayMode) \
    X(SetCooperativeLevel) X(SetDisplayMode) X(WaitForVerticalBlank) X(GetAvailableVidMem) \
    X(GetSurfaceFromDC) X(RestoreAllSurfaces) X(TestCooperativeLevel) X(GetDeviceIdentifier)

// Slots 3 to 35 run alphabetically; GetDDInterface at 36 starts the methods that later interface
// versions appended, so sorting the whole list would break it.
#define MORVA_IDIRECTDRAWSURFACE4_SLOTS(X) \
    X(QueryInterface) X(AddRef) X(Release) X(AddAttachedSurface) X(AddOverlayDirtyRect) X(Blt) \
    X(BltBatch) X(BltFast) X(DeleteAttachedSurface) X(EnumAttachedSurfaces) X(EnumOverlayZOrders) \
    X(Flip) X(GetAttachedSurface) X(GetBltStatus) X(GetCaps) X(GetClipper) X(GetColorKey) X(GetDC) \
    X(GetFlipStatus) X(GetOverlayPosition) X(GetPalette) X(GetPixelFormat) X(GetSurfaceDesc) \
    X(Initialize) X(IsLost) X(Lock) X(ReleaseDC) X(Restore) X(SetClipper) X(SetColorKey) \
    X(SetOverlayPosition) X(SetPalette) X(Unlock) X(UpdateOverlay) X(UpdateOverlayDisplay) \
    X(UpdateOverlayZOrder) X(GetDDInterface) X(PageLock) X(PageUnlock) X(SetSurfaceDesc) \
    X(SetPrivateData) X(GetPrivateData) X(FreePrivateData) X(GetUniquenessValue) \
    X(ChangeUniquenessValue)

#define MORVA_IDIRECTDRAWGAMMACONTROL_SLOTS(X) X(QueryInterface) X(AddRef) X(Release) X(GetGammaRamp) X(SetGammaRamp)

#define MORVA_IDIRECT3D3_SLOTS(X) \
    X(QueryInterface) X(AddRef) X(Release) X(EnumDevices) X(CreateLight) X(CreateMaterial) \
    X(CreateViewport) X(FindDevice) X(CreateDevice) X(CreateVertexBuffer) X(EnumZBufferFormats) \
    X(EvictManagedTextures)

// Getter and setter order varies within this interface: GetRenderState (21) precedes
// SetRenderState (22), but SetTransform (25) precedes GetTransform (26).
#define MORVA_IDIRECT3DDEVICE3_SLOTS(X) \
    X(QueryInterface) X(AddRef) X(Release) X(GetCaps) X(GetStats) X(AddViewport) X(DeleteViewport) \
    X(NextViewport) X(EnumTextureFormats) X(BeginScene) X(EndScene) X(GetDirect3D) \
    X(SetCurrentViewport) X(GetCurrentViewport) X(SetRenderTarget) X(GetRenderTarget) X(Begin) \
    X(BeginIndexed) X(Vertex) X(Index) X(End) X(GetRenderState) X(SetRenderState) X(GetLightState) \
    X(SetLightState) X(SetTransform) X(GetTransform) X(MultiplyTransform) X(DrawPrimitive) \
    X(DrawIndexedPrimitive) X(SetClipStatus) X(GetClipStatus) X(DrawPrimitiveStrided) \
    X(DrawIndexedPrimitiveStrided) X(DrawPrimitiveVB) X(DrawIndexedPrimitiveVB) \
    X(ComputeSphereVisibility) X(GetTexture) X(SetTexture) X(GetTextureStageState) \
    X(SetTextureStageState) X(ValidateDevice)

#define MORVA_IDIRECT3DMATERIAL3_SLOTS(X) \
    X(QueryInterface) X(AddRef) X(Release) X(SetMaterial) X(GetMaterial) X(GetHandle)

// The viewport proxy expands this list twice, first to refuse and then to forward, before it sets
// its own methods; the later assignment wins.
#define MORVA_IDIRECT3DVIEWPORT3_SLOTS(X) \
    X(QueryInterface) X(AddRef) X(Release) X(Initialize) X(GetViewport) X(SetViewport) \
    X(TransformVertices) X(LightElements) X(SetBackground) X(GetBackground) X(SetBackgroundDepth) \
    X(GetBackgroundDepth) X(Clear) X(AddLight) X(DeleteLight) X(NextLight) X(GetViewport2) \
    X(SetViewport2) X(SetBackgroundDepth2) X(GetBackgroundDepth2) X(Clear2)

// GetHandle is slot 3 here but slot 5 in the material list, so a slot number means something only
// together with its interface.
#define MORVA_IDIRECT3DTEXTURE2_SLOTS(X) \
    X(QueryInterface) X(AddRef) X(Release) X(GetHandle) X(PaletteChanged) X(Load)

namespace slots {

// Checks a slot list against the header: each name at its index, and no slot left out.
#define MORVA_CHECK_SLOTS(Interface, LIST, count)                                           \
    namespace Interface##Check {                                                             \
    enum : std::size_t { LIST(MORVA_SLOT_ENUM) slotCount };                                  \
    static_assert(slotCount == count);                                                       \
    static_assert(sizeof(Interface##Vtbl) == count * sizeof(void*));                        \
    LIST(MORVA_SLOT_OFFSET_CHECK(Interface))                                                 \
    }
// The trailing comma lets slotCount follow the last name; as numbering starts at 0, slotCount
// equals the number of names. The enumerators are unscoped, so the namespace for each interface
// keeps repeated names such as QueryInterface apart.
#define MORVA_SLOT_ENUM(name) name,
// A list hands its X the method name alone, so the interface has to be part of the macro's own
// name. This yields that name without arguments, and the list then supplies them; a newly checked
// interface needs its own macro below.
#define MORVA_SLOT_OFFSET_CHECK(Interface) MORVA_SLOT_OFFSET_CHECK_##Interface
// Here name is both the struct field and the enumerator. Compact is the fourth name, so it is 3,
// and with 4-byte pointers its field must lie at byte 12. Two swapped names keep the count right
// and are caught only by this check.
#define MORVA_SLOT_OFFSET_CHECK_IDirectDraw4(name) static_assert(offsetof(IDirectDraw4Vtbl, name) == name * sizeof(void*));
#define MORVA_SLOT_OFFSET_CHECK_IDirectDrawSurface4(name) static_assert(offsetof(IDirectDrawSurface4Vtbl, name) == name * sizeof(void*));
#define MORVA_SLOT_OFFSET_CHECK_IDirectDrawGammaControl(name) static_assert(offsetof(IDirectDrawGammaControlVtbl, name) == name * sizeof(void*));
#define MORVA_SLOT_OFFSET_CHECK_IDirect3D3(name) static_assert(offsetof(IDirect3D3Vtbl, name) == name * sizeof(void*));
#define MORVA_SLOT_OFFSET_CHECK_IDirect3DDevice3(name) static_assert(offsetof(IDirect3DDevice3Vtbl, name) == name * sizeof(void*));
#define MORVA_SLOT_OFFSET_CHECK_IDirect3DMaterial3(name) static_assert(offsetof(IDirect3DMaterial3Vtbl, name) == name * sizeof(void*));
#define MORVA_SLOT_OFFSET_CHECK_IDirect3DViewport3(name) static_assert(offsetof(IDirect3DViewport3Vtbl, name) == name * sizeof(void*));
#define MORVA_SLOT_OFFSET_CHECK_IDirect3DTexture2(name) static_assert(offsetof(IDirect3DTexture2Vtbl, name) == name * sizeof(void*));

// The count is written by hand so that a missing last name is noticed: without GetDeviceIdentifier
// all remaining offsets would still match, but slotCount would be 27. The size check ties the same
// count to the header, 28 slots being 112 bytes with 4-byte pointers.
MORVA_CHECK_SLOTS(IDirectDraw4, MORVA_IDIRECTDRAW4_SLOTS, 28)
MORVA_CHECK_SLOTS(IDirectDrawSurface4, MORVA_IDIRECTDRAWSURFACE4_SLOTS, 45)
MORVA_CHECK_SLOTS(IDirectDrawGammaControl, MORVA_IDIRECTDRAWGAMMACONTROL_SLOTS, 5)
MORVA_CHECK_SLOTS(IDirect3D3, MORVA_IDIRECT3D3_SLOTS, 12)
MORVA_CHECK_SLOTS(IDirect3DDevice3, MORVA_IDIRECT3DDEVICE3_SLOTS, 42)
MORVA_CHECK_SLOTS(IDirect3DMaterial3, MORVA_IDIRECT3DMATERIAL3_SLOTS, 6)
MORVA_CHECK_SLOTS(IDirect3DViewport3, MORVA_IDIRECT3DVIEWPORT3_SLOTS, 21)
MORVA_CHECK_SLOTS(IDirect3DTexture2, MORVA_IDIRECT3DTEXTURE2_SLOTS, 6)

}  // namespace slots
