/*
 * Imitates DirectDraw and Direct3D objects with plain structs whose first member points to a table
 * of functions. A call through a table casts the object pointer back to its fake and passes
 * through FakeDirectX::record, which logs the call with its arguments and picks the result; slots
 * with a function of their own then also change the fake's state. The tables are filled with
 * generic recording functions first and have chosen slots replaced afterwards. Counts, states and
 * logs live in the fakes and in the FakeDirectX that owns them, so it must outlive the pointers it
 * hands out. Releasing lowers a count without freeing anything, which leaves an object open to
 * inspection after its last release.
 */
#include "fake_com.h"

#include "proxies/slots.h"
#include "proxies/vertex_depth.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

// The first 23 slots of IDirectDraw4 are IDirectDraw's; checked like the proxies' lists.
#define MORVA_FAKE_IDIRECTDRAW_SLOTS(X) \
    X(QueryInterface) X(AddRef) X(Release) X(Compact) X(CreateClipper) X(CreatePalette) \
    X(CreateSurface) X(DuplicateSurface) X(EnumDisplayModes) X(EnumSurfaces) X(FlipToGDISurface) \
    X(GetCaps) X(GetDisplayMode) X(GetFourCCCodes) X(GetGDISurface) X(GetMonitorFrequency) \
    X(GetScanLine) X(GetVerticalBlankStatus) X(Initialize) X(RestoreDisplayMode) \
    X(SetCooperativeLevel) X(SetDisplayMode) X(WaitForVerticalBlank)

namespace {

// The bare name on the right must be a constant with the slot's index. A name missing or out of
// order in the list then stops the build, instead of a call landing in the wrong function at run
// time.
#define MORVA_SLOT_OFFSET_CHECK_IDirectDraw(name) static_assert(offsetof(IDirectDrawVtbl, name) == name * sizeof(void*));
MORVA_CHECK_SLOTS(IDirectDraw, MORVA_FAKE_IDIRECTDRAW_SLOTS, 23)

static_assert(std::is_standard_layout_v<FakeSurface> && offsetof(FakeSurface, lpVtbl) == 0);
// A caller sees a fake as a COM interface, that is, an address where the table pointer comes
// first. With lpVtbl at offset 0 the same address serves both as interface and as fake, which
// fakeOf and Recorder rely on. A member placed before lpVtbl would break both.
static_assert(std::is_standard_layout_v<FakeDirectDraw4> && offsetof(FakeDirectDraw4, lpVtbl) == 0);
static_assert(std::is_standard_layout_v<FakeDirectDraw> && offsetof(FakeDirectDraw, lpVtbl) == 0);
static_assert(std::is_standard_layout_v<FakeDirect3D> && offsetof(FakeDirect3D, lpVtbl) == 0);
static_assert(std::is_standard_layout_v<FakeDevice> && offsetof(FakeDevice, lpVtbl) == 0);
static_assert(std::is_standard_layout_v<FakeMaterial> && offsetof(FakeMaterial, lpVtbl) == 0);
static_assert(std::is_standard_layout_v<FakeTexture> && offsetof(FakeTexture, lpVtbl) == 0);
static_assert(offsetof(FakeViewport, lpVtbl) == 0);

// A method name as a template argument, so each slot gets its own recording function.
template <std::size_t N>
struct MethodName {
    char text[N];
    // N counts the terminating zero ("Lock" has N = 5), so the copy can be used as a C string.
    constexpr MethodName(const char (&name)[N]) { std::copy_n(name, N, text); }
};

// An argument as the word it is on the stack; a reference (REFIID) as its address.
template <typename T>
std::uintptr_t word(const T& value)
{
    // The parameter is a reference so that the last branch takes the address of the caller's own
    // object, such as the GUID behind a REFIID, and not that of a local copy.
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<std::uintptr_t>(value);
    else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return std::uintptr_t(value);
    else
        return reinterpret_cast<std::uintptr_t>(&value);
}

// Left undefined on purpose of matching: a slot type that is not a function pointer of the shape
// below fails to compile. The specialisation takes the return and parameter types from the slot,
// so the recording function has exactly the signature and calling convention the caller uses.
template <typename Slot>
struct Recorder;
template <typename R, typename Self, typename... A>
struct Recorder<R(STDMETHODCALLTYPE*)(Self*, A...)> {
    template <typename Fake, MethodName Method>
    static R STDMETHODCALLTYPE record(Self* object, A... values)
    {
        Fake* fake = reinterpret_cast<Fake*>(object);
        // Does nothing beyond logging: the caller's output parameters stay untouched even when the
        // result is DD_OK. A slot whose callers read an output needs its own function.
        return R(fake->owner->record(fake->name, Method.text, {word(values)...}));
    }
};

// Works only inside a function that has a local called table and an alias called Fake. The slot's
// own type selects the Recorder, and #name becomes the method part of the log entry, as in
// "dd.GetCaps".
#define MORVA_RECORD_SLOT(name) table.name = Recorder<decltype(table.name)>::template record<Fake, #name>;

template <typename Fake>
Fake* fakeOf(void* object)
{
    // Goes through void*, so the compiler checks nothing: the caller has to know that the object
    // is a Fake. Where a pointer may belong to a proxy instead, compare lpVtbl first, as
    // addAttachedSurface and lostAnswer do.
    return static_cast<Fake*>(object);
}

template <typename Fake, typename Self>
ULONG STDMETHODCALLTYPE addRef(Self* object)
{
    Fake* fake = fakeOf<Fake>(object);
    fake->owner->record(fake->name, "AddRef", {});
    // The result of record is ignored, so a configured result has no effect on counting.
    return ++fake->refCount;
}

template <typename Fake, typename Self>
ULONG STDMETHODCALLTYPE release(Self* object)
{
    Fake* fake = fakeOf<Fake>(object);
    fake->owner->record(fake->name, "Release", {});
    // The count stops at zero, because an unsigned 0 - 1 would wrap to a huge number. A release
    // too many is noted under the fake's name instead: with a count of 1, two releases leave
    // refCount 0 and overReleases 1.
    if (fake->refCount > 0)
        --fake->refCount;
    else
        ++fake->owner->overReleases[fake->name];
    return fake->refCount;
}

std::optional<FakeRect> rectAt(const RECT* rect)
{
    // Copies the values, since the caller may reuse its RECT after the call. No rectangle at all
    // stays distinct from an empty one.
    if (!rect)
        return std::nullopt;
    return FakeRect{rect->left, rect->top, rect->right, rect->bottom};
}

// --- IDirectDraw ------------------------------------------------------------

HRESULT STDMETHODCALLTYPE directDrawQueryInterface(IDirectDraw* object, REFIID riid, void** out)
{
    auto* fake = fakeOf<FakeDirectDraw>(object);
    HRESULT result = fake->owner->record(fake->name, "QueryInterface", {word(riid), word(out)});
    // A configured failure comes before the look at riid, so it applies to whatever interface was
    // asked for, and *out is left alone.
    if (FAILED(result))
        return result;
    if (!IsEqualGUID(riid, IID_IDirectDraw4))
        return E_NOINTERFACE;
    // Lets a test meet a success that comes with a null pointer; no reference is counted for it.
    if (fake->givesNullDirectDraw4) {
        *out = nullptr;
        return DD_OK;
    }
    ++fake->owner->directDraw4.refCount;
    *out = fake->owner->directDraw4.com();
    return DD_OK;
}

IDirectDrawVtbl directDrawTable()
{
    using Fake = FakeDirectDraw;
    IDirectDrawVtbl table;
    // Fills the slots named in the list, and the lines below replace some of them. In the other
    // order the generic recorders would overwrite the special functions. The table starts
    // uninitialised, so a slot outside the list would hold garbage. The other table builders work
    // the same way.
    MORVA_FAKE_IDIRECTDRAW_SLOTS(MORVA_RECORD_SLOT)
    table.QueryInterface = directDrawQueryInterface;
    table.AddRef = addRef<Fake, IDirectDraw>;
    table.Release = release<Fake, IDirectDraw>;
    return table;
}

// --- IDirectDraw4 -----------------------------------------------------------

HRESULT STDMETHODCALLTYPE createSurface(IDirectDraw4* object, DDSURFACEDESC2* desc, IDirectDrawSurface4** out,
                                        IUnknown* outer)
{
    auto* fake = fakeOf<FakeDirectDraw4>(object);
    FakeDirectX& owner = *fake->owner;
    HRESULT result = owner.record(fake->name, "CreateSurface", {word(desc), word(out), word(outer)});
    // Named and noted before the result is looked at, so a failed request appears in requests too
    // and uses up its name: after a refused "overlay", the next one of that kind is "overlay2".
    std::string name = owner.nameFor(*desc);
    owner.requests.push_back({name, *desc});
    if (FAILED(result))
        return result;
    // Refuses one surface by its given name, whereas a result configured for "dd4.CreateSurface"
    // hits them all. No surface is made and *out stays as it was.
    if (auto refused = owner.refusedSurfaces.find(name); refused != owner.refusedSurfaces.end())
        return refused->second;
    *out = owner.makeSurface(name, *desc)->com();
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE setDisplayMode(IDirectDraw4* object, DWORD width, DWORD height, DWORD bpp, DWORD rate,
                                         DWORD flags)
{
    auto* fake = fakeOf<FakeDirectDraw4>(object);
    HRESULT result = fake->owner->record(fake->name, "SetDisplayMode", {width, height, bpp, rate, flags});
    // makeSurface reads this size for surfaces requested without one, such as a primary. Surfaces
    // made earlier keep their old size.
    if (SUCCEEDED(result)) {
        fake->owner->screenWidth = width;
        fake->owner->screenHeight = height;
    }
    return result;
}

IDirectDraw4Vtbl directDraw4Table()
{
    using Fake = FakeDirectDraw4;
    IDirectDraw4Vtbl table;
    MORVA_IDIRECTDRAW4_SLOTS(MORVA_RECORD_SLOT)
    table.AddRef = addRef<Fake, IDirectDraw4>;
    table.Release = release<Fake, IDirectDraw4>;
    table.CreateSurface = createSurface;
    table.SetDisplayMode = setDisplayMode;
    return table;
}

// --- IDirectDrawSurface4 ----------------------------------------------------

// The level under `level` in its mip chain, one more reference; made at the
// first request, half the size (never below 1), named after the top and its
// level number: "surface:2".
HRESULT nextMipLevel(FakeSurface* level, IDirectDrawSurface4** out)
{
    // Example: a 64x64 top asked for with 3 levels has levelsBelow 2. The first request makes
    // "surface:2" at 32x32 with a count of 2, so levelsBelow 1; asking that one makes "surface:3"
    // at 16x16 with a count of 1, so levelsBelow 0. A request on the last answers DDERR_NOTFOUND,
    // which ends a caller's walk.
    if (level->levelsBelow == 0)
        return DDERR_NOTFOUND;
    if (!level->nextLevel) {
        FakeSurface* root = level->chainRoot ? level->chainRoot : level;
        // The top is level 1, so what hangs directly under it is 2; each step down from the root
        // adds one.
        int number = 2;
        for (FakeSurface* above = root; above != level; above = above->nextLevel)
            ++number;
        DDSURFACEDESC2 below = level->description;
        // The stored description never has this flag, because makeSurface builds its flags anew.
        // Without setting it here, the new level would take itself for the last one.
        below.dwFlags |= DDSD_MIPMAPCOUNT;
        below.dwMipMapCount = level->levelsBelow;
        below.dwWidth = std::max<DWORD>(1, below.dwWidth / 2);
        below.dwHeight = std::max<DWORD>(1, below.dwHeight / 2);
        level->nextLevel = level->owner->makeSurface(root->name + ":" + std::to_string(number), below);
        // makeSurface starts at 1 for a creator's reference, but nobody created this level. Zeroed
        // here, the increment below makes the first request count 1 and a repeated request 2.
        level->nextLevel->refCount = 0;
        level->nextLevel->chainRoot = root;
    }
    ++level->nextLevel->refCount;
    *out = level->nextLevel->com();
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE getAttachedSurface(IDirectDrawSurface4* object, DDSCAPS2* caps, IDirectDrawSurface4** out)
{
    auto* fake = fakeOf<FakeSurface>(object);
    HRESULT result = fake->owner->record(fake->name, "GetAttachedSurface", {word(caps), word(out)});
    // Noted before the failure check, so failed requests show as well. caps is read without a test
    // and must not be null.
    fake->attachedCaps.push_back(caps->dwCaps);
    if (FAILED(result))
        return result;
    if (caps->dwCaps & DDSCAPS_MIPMAP)
        return nextMipLevel(fake, out);
    if (caps->dwCaps & DDSCAPS_ZBUFFER) {
        // Gives back what addAttachedSurface stored. With several Z-buffers attached, the first
        // one wins.
        for (FakeSurface* attached : fake->attachments)
            if (attached->description.ddsCaps.dwCaps & DDSCAPS_ZBUFFER) {
                ++attached->refCount;
                *out = attached->com();
                return DD_OK;
            }
        return DDERR_NOTFOUND;
    }
    if (!(caps->dwCaps & DDSCAPS_BACKBUFFER))
        return DDERR_NOTFOUND;
    if (!fake->backBuffer) {
        // Made once, at the first request, from the front's description: same size and format,
        // with the primary flag swapped for the back buffer flag. Later requests get the same
        // surface, so pixels and logs stay in one place.
        DDSURFACEDESC2 back = fake->description;
        back.ddsCaps.dwCaps = (back.ddsCaps.dwCaps & ~DDSCAPS_PRIMARYSURFACE) | DDSCAPS_BACKBUFFER;
        fake->backBuffer = fake->owner->makeSurface("back", back);
        // Takes away the creator's reference that makeSurface counted; the increment below adds
        // the caller's.
        fake->backBuffer->refCount = 0;
        fake->backBuffer->chainRoot = fake;
    }
    ++fake->backBuffer->refCount;
    *out = fake->backBuffer->com();
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE addAttachedSurface(IDirectDrawSurface4* object, IDirectDrawSurface4* attached)
{
    auto* fake = fakeOf<FakeSurface>(object);
    HRESULT result = fake->owner->record(fake->name, "AddAttachedSurface", {word(attached)});
    // Equal tables show that the attached object is one of these fakes and not a proxy around it,
    // so the cast holds. Anything else appears in the call log alone. The list takes no reference
    // of its own, so refCount shows just what callers did.
    if (SUCCEEDED(result) && attached && attached->lpVtbl == object->lpVtbl)
        fake->attachments.push_back(fakeOf<FakeSurface>(attached));
    return result;
}

HRESULT STDMETHODCALLTYPE getSurfaceDesc(IDirectDrawSurface4* object, DDSURFACEDESC2* desc)
{
    auto* fake = fakeOf<FakeSurface>(object);
    HRESULT result = fake->owner->record(fake->name, "GetSurfaceDesc", {word(desc)});
    // Overwrites the whole structure, dwSize included, unlike lock, which fills in selected
    // fields.
    if (SUCCEEDED(result))
        *desc = fake->description;
    return result;
}

HRESULT STDMETHODCALLTYPE lock(IDirectDrawSurface4* object, RECT* rect, DDSURFACEDESC2* desc, DWORD flags,
                               HANDLE event)
{
    auto* fake = fakeOf<FakeSurface>(object);
    HRESULT result = fake->owner->record(fake->name, "Lock", {word(rect), word(desc), flags, word(event)});
    // Attempts are logged even if they fail; locksHeld below counts successes.
    fake->locks.push_back({rectAt(rect), flags});
    if (FAILED(result))
        return result;
    ++fake->locksHeld;
    // Only what a lock is for; the caller's other fields stay, so what a proxy adds shows.
    desc->dwFlags |= DDSD_LPSURFACE | DDSD_PITCH | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc->lpSurface = fake->pixels.data();
    desc->ddpfPixelFormat = fake->description.ddpfPixelFormat;
    desc->lPitch = fake->description.lPitch;
    desc->dwWidth = fake->description.dwWidth;
    desc->dwHeight = fake->description.dwHeight;
    if (fake->owner->locksBottomUp && desc->dwHeight) {
        // Points to the last row in memory and makes the pitch negative, so lpSurface + y * lPitch
        // still steps through the rows. For 640x480 at 16 bits the pitch is 640 * 2 + 32 = 1312:
        // the pointer moves by 1312 * 479 = 628448 bytes and the pitch becomes -1312. The
        // rectangle offset below uses this changed pitch and so has to come after it.
        desc->lpSurface = fake->pixels.data() + std::size_t(desc->lPitch) * (desc->dwHeight - 1);
        desc->lPitch = -desc->lPitch;
    }
    // As on Windows, a lock of a rectangle hands out its top-left pixel.
    if (rect)
        desc->lpSurface = static_cast<std::uint8_t*>(desc->lpSurface) + std::ptrdiff_t(rect->top) * desc->lPitch +
                          std::ptrdiff_t(rect->left) * fake->bytesPerPixel;
    return DD_OK;
}

// Counted whatever its result: what matters is that the caller let go.
HRESULT STDMETHODCALLTYPE unlock(IDirectDrawSurface4* object, RECT* rect)
{
    auto* fake = fakeOf<FakeSurface>(object);
    HRESULT result = fake->owner->record(fake->name, "Unlock", {word(rect)});
    // Not clamped: an unlock without a lock takes the count below zero, where a test can see it.
    --fake->locksHeld;
    return result;
}

// A blit onto or from a lost surface answers the loss.
HRESULT lostAnswer(HRESULT result, FakeSurface* target, IDirectDrawSurface4* source)
{
    // The order decides which answer wins: a configured or injected result first, then the loss of
    // the target, then that of the source. A source with another table is not a fake surface, so
    // its lost member cannot be read and it counts as present.
    if (result != DD_OK)
        return result;
    if (target->lost != DD_OK)
        return target->lost;
    if (source && source->lpVtbl == target->lpVtbl)
        return fakeOf<FakeSurface>(source)->lost;
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE blt(IDirectDrawSurface4* object, RECT* dest, IDirectDrawSurface4* source,
                              RECT* sourceRect, DWORD flags, DDBLTFX* effects)
{
    auto* fake = fakeOf<FakeSurface>(object);
    HRESULT result = fake->owner->record(fake->name, "Blt",
                                         {word(dest), word(source), word(sourceRect), flags, word(effects)});
    BltCall call{rectAt(dest), fake->owner->nameOf(source), rectAt(sourceRect), flags, std::nullopt};
    // dwFillColor has a meaning only with the colour fill flag; for other blits fillColour stays
    // empty, which differs from a fill with 0.
    if ((flags & DDBLT_COLORFILL) && effects)
        call.fillColour = effects->dwFillColor;
    // Stored whatever the result, so blits that met a lost surface are listed too. No pixels are
    // moved or filled.
    fake->blts.push_back(call);
    return lostAnswer(result, fake, source);
}

HRESULT STDMETHODCALLTYPE bltFast(IDirectDrawSurface4* object, DWORD x, DWORD y, IDirectDrawSurface4* source,
                                  RECT* sourceRect, DWORD flags)
{
    auto* fake = fakeOf<FakeSurface>(object);
    HRESULT result =
        fake->owner->record(fake->name, "BltFast", {x, y, word(source), word(sourceRect), flags});
    // Keeps its own list apart from blts, as the target is a point here and not a rectangle.
    fake->bltFasts.push_back({x, y, fake->owner->nameOf(source), rectAt(sourceRect), flags});
    return lostAnswer(result, fake, source);
}

HRESULT STDMETHODCALLTYPE restore(IDirectDrawSurface4* object)
{
    auto* fake = fakeOf<FakeSurface>(object);
    HRESULT result = fake->owner->record(fake->name, "Restore", {});
    // Restoring a surface that is not lost succeeds and changes nothing.
    if (result != DD_OK || fake->lost == DD_OK)
        return result;
    // Stays lost: after DDERR_WRONGMODE restoring cannot help, and the caller has to make the
    // surface again.
    if (fake->lost == DDERR_WRONGMODE)
        return DDERR_WRONGMODE;
    // A flip chain is restored whole through its front.
    fake->lost = DD_OK;
    // Only a back buffer lost with DDERR_SURFACELOST comes back this way; one set to
    // DDERR_WRONGMODE keeps its loss.
    if (fake->backBuffer && fake->backBuffer->lost == DDERR_SURFACELOST)
        fake->backBuffer->lost = DD_OK;
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE setColorKey(IDirectDrawSurface4* object, DWORD flags, DDCOLORKEY* key)
{
    auto* fake = fakeOf<FakeSurface>(object);
    HRESULT result = fake->owner->record(fake->name, "SetColorKey", {flags, word(key)});
    // The key is copied because the pointer may lead to a local of the caller. A null key, which
    // asks to remove the colour key, is kept as nullopt.
    fake->colorKeys.push_back({flags, key ? std::optional<DDCOLORKEY>(*key) : std::nullopt});
    return result;
}

// Every surface answers for the texture interface with the one fake texture,
// one more reference each time, as a real texture surface hands out its own.
HRESULT STDMETHODCALLTYPE surfaceQueryInterface(IDirectDrawSurface4* object, REFIID riid, void** out)
{
    auto* fake = fakeOf<FakeSurface>(object);
    HRESULT result = fake->owner->record(fake->name, "QueryInterface", {word(riid), word(out)});
    if (FAILED(result))
        return result;
    // The gamma interface belongs to the primary surface; another surface falls through to the
    // next test and answers E_NOINTERFACE.
    if (IsEqualGUID(riid, IID_IDirectDrawGammaControl) && (fake->description.ddsCaps.dwCaps & DDSCAPS_PRIMARYSURFACE)) {
        ++fake->owner->gamma.refCount;
        *out = fake->owner->gamma.com();
        return DD_OK;
    }
    if (!IsEqualGUID(riid, IID_IDirect3DTexture2))
        return E_NOINTERFACE;
    ++fake->owner->texture.refCount;
    *out = fake->owner->texture.com();
    return DD_OK;
}

IDirectDrawSurface4Vtbl surfaceTable()
{
    using Fake = FakeSurface;
    IDirectDrawSurface4Vtbl table;
    MORVA_IDIRECTDRAWSURFACE4_SLOTS(MORVA_RECORD_SLOT)
    table.QueryInterface = surfaceQueryInterface;
    table.AddRef = addRef<Fake, IDirectDrawSurface4>;
    table.Release = release<Fake, IDirectDrawSurface4>;
    table.AddAttachedSurface = addAttachedSurface;
    table.GetAttachedSurface = getAttachedSurface;
    table.GetSurfaceDesc = getSurfaceDesc;
    table.Lock = lock;
    table.Unlock = unlock;
    table.Blt = blt;
    table.BltFast = bltFast;
    table.Restore = restore;
    table.SetColorKey = setColorKey;
    return table;
}

// --- IDirect3D3 -------------------------------------------------------------

HRESULT STDMETHODCALLTYPE createDevice(IDirect3D3* object, REFCLSID device, IDirectDrawSurface4* surface,
                                       IDirect3DDevice3** out, IUnknown* outer)
{
    auto* fake = fakeOf<FakeDirect3D>(object);
    HRESULT result = fake->owner->record(fake->name, "CreateDevice", {word(device), word(surface), word(out),
                                                                      word(outer)});
    // Surfaces of failed attempts are kept too, so a test can see what a caller tried before
    // falling back.
    fake->deviceSurfaces.push_back(surface);
    if (FAILED(result))
        return result;
    ++fake->owner->device.refCount;
    // There is one device, whatever the number of calls. The first surface becomes its render
    // target, and a later CreateDevice does not replace a target already set. The pointer is
    // stored as it came, without a reference.
    if (!fake->owner->device.renderTarget)
        fake->owner->device.renderTarget = surface;
    *out = fake->owner->device.com();
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE createMaterial(IDirect3D3* object, IDirect3DMaterial3** out, IUnknown* outer)
{
    auto* fake = fakeOf<FakeDirect3D>(object);
    HRESULT result = fake->owner->record(fake->name, "CreateMaterial", {word(out), word(outer)});
    if (FAILED(result))
        return result;
    ++fake->owner->material.refCount;
    *out = fake->owner->material.com();
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE createViewport(IDirect3D3* object, IDirect3DViewport3** out, IUnknown* outer)
{
    auto* fake = fakeOf<FakeDirect3D>(object);
    HRESULT result = fake->owner->record(fake->name, "CreateViewport", {word(out), word(outer)});
    if (FAILED(result))
        return result;
    FakeDirectX& owner = *fake->owner;
    // A count of zero means the standard viewport is free, either never handed out or fully
    // released. In the second case it comes back with its old settings and clears.
    if (owner.viewport.refCount == 0) {
        ++owner.viewport.refCount;
        *out = owner.viewport.com();
        return DD_OK;
    }
    // The copy brings along the table pointer and the owner; what belongs to the first viewport is
    // reset below. The viewports are held by unique_ptr, so a pointer handed out earlier stays
    // valid while the vector grows.
    owner.moreViewports.push_back(std::make_unique<FakeViewport>(owner.viewport));
    FakeViewport& made = *owner.moreViewports.back();
    // The new one is already in the vector: the first extra has size 1 and is called "viewport2".
    made.name = "viewport" + std::to_string(owner.moreViewports.size() + 1);
    made.refCount = 1;
    made.set1.reset();
    made.set2.reset();
    made.clears.clear();
    *out = made.com();
    return DD_OK;
}

IDirect3D3Vtbl direct3DTable()
{
    using Fake = FakeDirect3D;
    IDirect3D3Vtbl table;
    MORVA_IDIRECT3D3_SLOTS(MORVA_RECORD_SLOT)
    table.AddRef = addRef<Fake, IDirect3D3>;
    table.Release = release<Fake, IDirect3D3>;
    table.CreateDevice = createDevice;
    table.CreateMaterial = createMaterial;
    table.CreateViewport = createViewport;
    return table;
}

// --- IDirect3DDevice3 -------------------------------------------------------

HRESULT STDMETHODCALLTYPE setTextureStageState(IDirect3DDevice3* object, DWORD stage, D3DTEXTURESTAGESTATETYPE state,
                                               DWORD value)
{
    auto* fake = fakeOf<FakeDevice>(object);
    HRESULT result = fake->owner->record(fake->name, "SetTextureStageState", {stage, word(state), value});
    // Two records with different rules: stageStates is the history of calls, failures included,
    // while stageValue holds the current value and changes on success only.
    fake->stageStates.push_back({stage, DWORD(state), value});
    if (SUCCEEDED(result))
        fake->stageValue(stage, DWORD(state)) = value;
    return result;
}

HRESULT STDMETHODCALLTYPE getTextureStageState(IDirect3DDevice3* object, DWORD stage, D3DTEXTURESTAGESTATETYPE state,
                                               DWORD* value)
{
    auto* fake = fakeOf<FakeDevice>(object);
    HRESULT result = fake->owner->record(fake->name, "GetTextureStageState", {stage, word(state), word(value)});
    // A state that was never set reads as 0, because stageValue adds a missing entry with that
    // value.
    if (SUCCEEDED(result) && value)
        *value = fake->stageValue(stage, DWORD(state));
    return result;
}

HRESULT STDMETHODCALLTYPE setRenderState(IDirect3DDevice3* object, D3DRENDERSTATETYPE state, DWORD value)
{
    auto* fake = fakeOf<FakeDevice>(object);
    HRESULT result = fake->owner->record(fake->name, "SetRenderState", {word(state), value});
    // Keeps the current value alone; the history of render states is in the owner's calls and
    // arguments.
    if (SUCCEEDED(result))
        fake->renderState(DWORD(state)) = value;
    return result;
}

HRESULT STDMETHODCALLTYPE getRenderState(IDirect3DDevice3* object, D3DRENDERSTATETYPE state, DWORD* value)
{
    auto* fake = fakeOf<FakeDevice>(object);
    HRESULT result = fake->owner->record(fake->name, "GetRenderState", {word(state), word(value)});
    if (SUCCEEDED(result) && value)
        *value = fake->renderState(DWORD(state));
    return result;
}

HRESULT STDMETHODCALLTYPE setTexture(IDirect3DDevice3* object, DWORD stage, IDirect3DTexture2* texture)
{
    auto* fake = fakeOf<FakeDevice>(object);
    HRESULT result = fake->owner->record(fake->name, "SetTexture", {stage, word(texture)});
    fake->textures.push_back({stage, texture});
    // Binding takes no reference, so the texture's count shows just what the callers did. A null
    // texture is stored as well and unbinds the stage.
    if (SUCCEEDED(result))
        fake->boundTexture(stage) = texture;
    return result;
}

HRESULT STDMETHODCALLTYPE getTexture(IDirect3DDevice3* object, DWORD stage, IDirect3DTexture2** texture)
{
    auto* fake = fakeOf<FakeDevice>(object);
    HRESULT result = fake->owner->record(fake->name, "GetTexture", {stage, word(texture)});
    if (FAILED(result) || !texture)
        return result;
    *texture = static_cast<IDirect3DTexture2*>(const_cast<void*>(fake->boundTexture(stage)));
    // Called through the object's own table, because the bound pointer may be a proxy. For the
    // fake texture this adds "texture.AddRef" to the log and so counts as a recorded call.
    if (*texture)
        IDirect3DTexture2_AddRef(*texture);
    return result;
}

HRESULT STDMETHODCALLTYPE setRenderTarget(IDirect3DDevice3* object, IDirectDrawSurface4* target, DWORD flags)
{
    auto* fake = fakeOf<FakeDevice>(object);
    HRESULT result = fake->owner->record(fake->name, "SetRenderTarget", {word(target), flags});
    // Stored without a reference. drawPrimitive notes this target's name for each draw.
    if (SUCCEEDED(result))
        fake->renderTarget = target;
    return result;
}

HRESULT STDMETHODCALLTYPE getRenderTarget(IDirect3DDevice3* object, IDirectDrawSurface4** target)
{
    auto* fake = fakeOf<FakeDevice>(object);
    HRESULT result = fake->owner->record(fake->name, "GetRenderTarget", {word(target)});
    if (FAILED(result) || !target)
        return result;
    *target = fake->renderTarget;
    // The caller receives a reference of its own and has to release it.
    if (*target)
        IDirectDrawSurface4_AddRef(*target);
    return result;
}

HRESULT STDMETHODCALLTYPE setCurrentViewport(IDirect3DDevice3* object, IDirect3DViewport3* viewport)
{
    auto* fake = fakeOf<FakeDevice>(object);
    HRESULT result = fake->owner->record(fake->name, "SetCurrentViewport", {word(viewport)});
    // A null viewport is accepted too and leaves the device without a current one.
    if (SUCCEEDED(result))
        fake->currentViewport = viewport;
    return result;
}

HRESULT STDMETHODCALLTYPE getCurrentViewport(IDirect3DDevice3* object, IDirect3DViewport3** viewport)
{
    auto* fake = fakeOf<FakeDevice>(object);
    HRESULT result = fake->owner->record(fake->name, "GetCurrentViewport", {word(viewport)});
    if (FAILED(result) || !viewport)
        return result;
    // With nothing current, an error is returned and *viewport is not written; getTexture and
    // getRenderTarget answer a null pointer with success instead.
    if (!fake->currentViewport)
        return D3DERR_NOCURRENTVIEWPORT;
    *viewport = fake->currentViewport;
    IDirect3DViewport3_AddRef(*viewport);
    return result;
}

HRESULT STDMETHODCALLTYPE deviceGetDirect3D(IDirect3DDevice3* object, IDirect3D3** direct3D)
{
    auto* fake = fakeOf<FakeDevice>(object);
    HRESULT result = fake->owner->record(fake->name, "GetDirect3D", {word(direct3D)});
    if (FAILED(result) || !direct3D)
        return result;
    // Raised directly, so the log shows no "d3d.AddRef", but the caller still owes a release.
    ++fake->owner->direct3D.refCount;
    *direct3D = fake->owner->direct3D.com();
    return result;
}

HRESULT STDMETHODCALLTYPE deviceGetCaps(IDirect3DDevice3* object, D3DDEVICEDESC* hardware, D3DDEVICEDESC* software)
{
    auto* fake = fakeOf<FakeDevice>(object);
    HRESULT result = fake->owner->record(fake->name, "GetCaps", {word(hardware), word(software)});
    // Both descriptions have to be given; with either one null, nothing is written to the other.
    if (FAILED(result) || !hardware || !software)
        return result;
    *hardware = fake->caps;
    hardware->dwSize = sizeof *hardware;
    *software = D3DDEVICEDESC{};
    // The software half is empty apart from its size, so a caller that reads the wrong half finds
    // no capabilities.
    software->dwSize = sizeof *software;
    return result;
}

HRESULT STDMETHODCALLTYPE drawPrimitive(IDirect3DDevice3* object, D3DPRIMITIVETYPE type, DWORD vertexFormat,
                                        void* vertices, DWORD count, DWORD flags)
{
    auto* fake = fakeOf<FakeDevice>(object);
    HRESULT result =
        fake->owner->record(fake->name, "DrawPrimitive", {word(type), vertexFormat, word(vertices), count, flags});
    // A copy, so what a proxy does to the caller's buffer after the call does not show as drawn.
    DrawCall call{DWORD(type), vertexFormat, vertices, count, flags, {}};
    // Copies vertex size times count bytes, so a 32-byte format with 3 vertices gives 96. The
    // caller's buffer must really be that long. A null pointer leaves vertexBytes empty but still
    // logs the draw.
    if (vertices) {
        const auto* bytes = static_cast<const std::uint8_t*>(vertices);
        call.vertexBytes.assign(bytes, bytes + std::size_t(vertexSize(vertexFormat)) * count);
    }
    fake->draws.push_back(std::move(call));
    // Added in step with draws, so the same index in both lists gives a draw and the target it
    // went to. The name is taken now, as the target may change before the test looks.
    fake->drawTargets.push_back(fake->owner->nameOf(fake->renderTarget));
    return result;
}

HRESULT STDMETHODCALLTYPE drawIndexedPrimitive(IDirect3DDevice3* object, D3DPRIMITIVETYPE type, DWORD vertexFormat,
                                               void* vertices, DWORD vertexCount, WORD* indices, DWORD indexCount,
                                               DWORD flags)
{
    auto* fake = fakeOf<FakeDevice>(object);
    HRESULT result = fake->owner->record(fake->name, "DrawIndexedPrimitive",
                                         {word(type), vertexFormat, word(vertices), vertexCount, word(indices),
                                          indexCount, flags});
    // Copies the whole vertex array, used by the indices or not. The indices themselves are not
    // copied: their address and count appear in the argument log.
    DrawCall call{DWORD(type), vertexFormat, vertices, vertexCount, flags, {}};
    if (vertices) {
        const auto* bytes = static_cast<const std::uint8_t*>(vertices);
        call.vertexBytes.assign(bytes, bytes + std::size_t(vertexSize(vertexFormat)) * vertexCount);
    }
    fake->indexedDraws.push_back(std::move(call));
    return result;
}

IDirect3DDevice3Vtbl deviceTable()
{
    using Fake = FakeDevice;
    IDirect3DDevice3Vtbl table;
    MORVA_IDIRECT3DDEVICE3_SLOTS(MORVA_RECORD_SLOT)
    table.AddRef = addRef<Fake, IDirect3DDevice3>;
    table.Release = release<Fake, IDirect3DDevice3>;
    table.SetTextureStageState = setTextureStageState;
    table.GetTextureStageState = getTextureStageState;
    table.SetRenderState = setRenderState;
    table.GetRenderState = getRenderState;
    table.SetTexture = setTexture;
    table.GetTexture = getTexture;
    table.SetRenderTarget = setRenderTarget;
    table.GetRenderTarget = getRenderTarget;
    table.SetCurrentViewport = setCurrentViewport;
    table.GetCurrentViewport = getCurrentViewport;
    table.GetDirect3D = deviceGetDirect3D;
    table.GetCaps = deviceGetCaps;
    table.DrawPrimitive = drawPrimitive;
    table.DrawIndexedPrimitive = drawIndexedPrimitive;
    return table;
}

// --- IDirect3DMaterial3 -----------------------------------------------------

HRESULT STDMETHODCALLTYPE materialGetHandle(IDirect3DMaterial3* object, IDirect3DDevice3* device,
                                            D3DMATERIALHANDLE* handle)
{
    auto* fake = fakeOf<FakeMaterial>(object);
    HRESULT result = fake->owner->record(fake->name, "GetHandle", {word(device), word(handle)});
    // Notes which device pointer the caller passed, before the result is applied, so a test can
    // tell a proxy from the device behind it.
    fake->handleDevices.push_back(device);
    if (SUCCEEDED(result) && handle)
        *handle = fake->handle;
    return result;
}

IDirect3DMaterial3Vtbl materialTable()
{
    using Fake = FakeMaterial;
    IDirect3DMaterial3Vtbl table;
    MORVA_IDIRECT3DMATERIAL3_SLOTS(MORVA_RECORD_SLOT)
    table.AddRef = addRef<Fake, IDirect3DMaterial3>;
    table.Release = release<Fake, IDirect3DMaterial3>;
    table.GetHandle = materialGetHandle;
    return table;
}

// --- IDirect3DViewport3 -----------------------------------------------------

std::vector<FakeRect> rectsOf(const D3DRECT* rects, DWORD count)
{
    std::vector<FakeRect> kept;
    // A null array gives an empty list whatever the count says, so a count with null rects does
    // not read memory.
    for (DWORD i = 0; rects && i < count; ++i)
        kept.push_back({rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2});
    return kept;
}

// A real viewport keeps what it was set to and gives it back; one form for
// each of the two viewport structures.
template <typename Data, std::optional<Data> FakeViewport::*kept>
HRESULT setViewportData(IDirect3DViewport3* object, const char* method, Data* data)
{
    auto* fake = fakeOf<FakeViewport>(object);
    HRESULT result = fake->owner->record(fake->name, method, {word(data)});
    // The template argument picks the member, set1 or set2. The two are independent: a value set
    // through SetViewport is not converted for GetViewport2. A failed or null call keeps the older
    // value.
    if (SUCCEEDED(result) && data)
        fake->*kept = *data;
    return result;
}

template <typename Data, std::optional<Data> FakeViewport::*kept>
HRESULT getViewportData(IDirect3DViewport3* object, const char* method, Data* data)
{
    auto* fake = fakeOf<FakeViewport>(object);
    HRESULT result = fake->owner->record(fake->name, method, {word(data)});
    if (FAILED(result))
        return result;
    // Asking for a structure that was never set in the same form is an error, as there is no value
    // to give back.
    if (!data || !(fake->*kept))
        return DDERR_INVALIDPARAMS;
    *data = *(fake->*kept);
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE viewportSet2(IDirect3DViewport3* object, D3DVIEWPORT2* data)
{
    return setViewportData<D3DVIEWPORT2, &FakeViewport::set2>(object, "SetViewport2", data);
}

HRESULT STDMETHODCALLTYPE viewportGet2(IDirect3DViewport3* object, D3DVIEWPORT2* data)
{
    return getViewportData<D3DVIEWPORT2, &FakeViewport::set2>(object, "GetViewport2", data);
}

HRESULT STDMETHODCALLTYPE viewportSet(IDirect3DViewport3* object, D3DVIEWPORT* data)
{
    return setViewportData<D3DVIEWPORT, &FakeViewport::set1>(object, "SetViewport", data);
}

HRESULT STDMETHODCALLTYPE viewportGet(IDirect3DViewport3* object, D3DVIEWPORT* data)
{
    return getViewportData<D3DVIEWPORT, &FakeViewport::set1>(object, "GetViewport", data);
}

HRESULT STDMETHODCALLTYPE viewportClear(IDirect3DViewport3* object, DWORD count, D3DRECT* rects, DWORD flags)
{
    auto* fake = fakeOf<FakeViewport>(object);
    HRESULT result = fake->owner->record(fake->name, "Clear", {count, word(rects), flags});
    // Clear and Clear2 share this list, so it shows the order across both; the method names are in
    // the call log.
    fake->clears.push_back(rectsOf(rects, count));
    return result;
}

HRESULT STDMETHODCALLTYPE viewportClear2(IDirect3DViewport3* object, DWORD count, D3DRECT* rects, DWORD flags,
                                         D3DCOLOR colour, D3DVALUE z, DWORD stencil)
{
    auto* fake = fakeOf<FakeViewport>(object);
    DWORD depth;
    // Logs the bits of the float and not a rounded number: a z of 1.0 appears as 0x3F800000. A
    // plain conversion to an integer would turn 0.5 into 0.
    std::memcpy(&depth, &z, sizeof depth);
    HRESULT result = fake->owner->record(fake->name, "Clear2", {count, word(rects), flags, colour, depth, stencil});
    fake->clears.push_back(rectsOf(rects, count));
    return result;
}

IDirect3DViewport3Vtbl viewportTable()
{
    using Fake = FakeViewport;
    IDirect3DViewport3Vtbl table;
    MORVA_IDIRECT3DVIEWPORT3_SLOTS(MORVA_RECORD_SLOT)
    table.AddRef = addRef<Fake, IDirect3DViewport3>;
    table.Release = release<Fake, IDirect3DViewport3>;
    table.SetViewport2 = viewportSet2;
    table.GetViewport2 = viewportGet2;
    table.SetViewport = viewportSet;
    table.GetViewport = viewportGet;
    table.Clear = viewportClear;
    table.Clear2 = viewportClear2;
    return table;
}

// --- IDirect3DTexture2 ------------------------------------------------------

IDirect3DTexture2Vtbl textureTable()
{
    using Fake = FakeTexture;
    IDirect3DTexture2Vtbl table;
    // Apart from AddRef and Release the slots stay generic, so Load, for example, is logged and
    // answered without copying an image.
    MORVA_IDIRECT3DTEXTURE2_SLOTS(MORVA_RECORD_SLOT)
    table.AddRef = addRef<Fake, IDirect3DTexture2>;
    table.Release = release<Fake, IDirect3DTexture2>;
    return table;
}

// --- IDirectDrawGammaControl -----------------------------------------------

HRESULT STDMETHODCALLTYPE getGammaRamp(IDirectDrawGammaControl* object, DWORD flags, DDGAMMARAMP* ramp)
{
    auto* fake = fakeOf<FakeGammaControl>(object);
    HRESULT result = fake->owner->record(fake->name, "GetGammaRamp", {flags, word(ramp)});
    // A configured failure takes precedence over the check for null.
    if (SUCCEEDED(result) && !ramp)
        return DDERR_INVALIDPARAMS;
    if (SUCCEEDED(result))
        *ramp = fake->ramp;
    return result;
}

HRESULT STDMETHODCALLTYPE setGammaRamp(IDirectDrawGammaControl* object, DWORD flags, DDGAMMARAMP* ramp)
{
    auto* fake = fakeOf<FakeGammaControl>(object);
    HRESULT result = fake->owner->record(fake->name, "SetGammaRamp", {flags, word(ramp)});
    if (SUCCEEDED(result) && !ramp)
        return DDERR_INVALIDPARAMS;
    if (SUCCEEDED(result)) {
        // ramp is the current one, which getGammaRamp gives back; ramps keeps the successful ones
        // in order, so a test can follow a change and its undoing.
        fake->ramp = *ramp;
        fake->ramps.push_back(*ramp);
    }
    return result;
}

IDirectDrawGammaControlVtbl gammaTable()
{
    using Fake = FakeGammaControl;
    IDirectDrawGammaControlVtbl table;
    MORVA_IDIRECTDRAWGAMMACONTROL_SLOTS(MORVA_RECORD_SLOT)
    table.AddRef = addRef<Fake, IDirectDrawGammaControl>;
    table.Release = release<Fake, IDirectDrawGammaControl>;
    table.GetGammaRamp = getGammaRamp;
    table.SetGammaRamp = setGammaRamp;
    return table;
}

// One table per interface, shared by the fakes of that kind. That makes lpVtbl an identity mark:
// equal pointers mean the same kind of fake. The tables are filled while the program starts up, so
// calls through them must wait until that is done.
const IDirectDrawVtbl directDrawVtbl = directDrawTable();
const IDirectDrawGammaControlVtbl gammaVtbl = gammaTable();
const IDirectDraw4Vtbl directDraw4Vtbl = directDraw4Table();
const IDirectDrawSurface4Vtbl surfaceVtbl = surfaceTable();
const IDirect3D3Vtbl direct3DVtbl = direct3DTable();
const IDirect3DDevice3Vtbl deviceVtbl = deviceTable();
const IDirect3DMaterial3Vtbl materialVtbl = materialTable();
const IDirect3DTexture2Vtbl textureVtbl = textureTable();
const IDirect3DViewport3Vtbl viewportVtbl = viewportTable();

DDPIXELFORMAT formatOf(std::uint32_t bytesPerPixel)
{
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = bytesPerPixel * 8;
    // Four bytes give 32 bits with 8 per colour and no alpha mask; any other size gets the masks
    // of 5-6-5, which fit 2 bytes.
    if (bytesPerPixel == 4) {
        format.dwRBitMask = 0xFF0000;
        format.dwGBitMask = 0x00FF00;
        format.dwBBitMask = 0x0000FF;
    } else {
        format.dwRBitMask = 0xF800;
        format.dwGBitMask = 0x07E0;
        format.dwBBitMask = 0x001F;
    }
    return format;
}

}  // namespace

// GoogleTest uses these operators to print the values when a comparison fails.
std::ostream& operator<<(std::ostream& out, const FakeRect& rect)
{
    return out << "{" << rect.left << "," << rect.top << "," << rect.right << "," << rect.bottom << "}";
}

std::ostream& operator<<(std::ostream& out, const StageState& call)
{
    return out << "(stage " << call.stage << ", state " << call.state << ", value " << call.value << ")";
}

std::ostream& operator<<(std::ostream& out, const TextureBinding& call)
{
    return out << "(stage " << call.stage << ", texture " << call.texture << ")";
}

// Render states have no stage, so the highest DWORD stands in as a marker. stageValue uses it to
// pick the separate renderStates list, which keeps a render state from mixing with a stage state
// of the same number.
DWORD& FakeDevice::renderState(DWORD state) { return stageValue(~DWORD(0), state); }

DWORD& FakeDevice::stageValue(DWORD stage, DWORD state)
{
    auto& kept = stage == ~DWORD(0) ? renderStates : stageValues;
    // Finds the entry for this pair or adds one with 0. The reference leads into a vector and
    // holds only until an entry is added to the same list, so use it at once, as the callers here
    // do.
    for (StageState& entry : kept)
        if (entry.stage == stage && entry.state == state)
            return entry.value;
    kept.push_back({stage, state, 0});
    return kept.back().value;
}

const void*& FakeDevice::boundTexture(DWORD stage)
{
    for (TextureBinding& entry : boundTextures)
        if (entry.stage == stage)
            return entry.texture;
    // An unknown stage is entered with no texture, so reading it first is fine. The returned
    // reference goes stale when another stage is added.
    boundTextures.push_back({stage, nullptr});
    return boundTextures.back().texture;
}

std::uint32_t FakeSurface::pixel(DWORD x, DWORD y) const
{
    std::uint32_t value = 0;
    // Rows are found by the pitch and not by the width: with a pitch of 1312 and 2 bytes per
    // pixel, (3, 2) lies at 2 * 1312 + 3 * 2 = 2630. On a little-endian machine the copied bytes
    // land in the low part of value, and the rest stays 0. x and y must lie within the surface, as
    // nothing checks them.
    std::memcpy(&value, pixels.data() + std::size_t(y) * description.lPitch + x * bytesPerPixel, bytesPerPixel);
    return value;
}

void FakeSurface::setPixel(DWORD x, DWORD y, std::uint32_t value)
{
    // Writes the low bytesPerPixel bytes of value: on a 16-bit surface the upper half is dropped.
    std::memcpy(pixels.data() + std::size_t(y) * description.lPitch + x * bytesPerPixel, &value, bytesPerPixel);
}

void FakeSurface::fill(std::uint32_t value)
{
    // Goes pixel by pixel, which leaves the extra bytes at the end of each row untouched.
    for (DWORD y = 0; y < description.dwHeight; ++y)
        for (DWORD x = 0; x < description.dwWidth; ++x)
            setPixel(x, y, value);
}

// The values in braces follow the order of the members in each struct, so moving a member means
// changing this too. The number after the name is the starting refCount: objects a test begins
// with have 1, those to be requested first have 0. The ramp starts at 300 and rises by 260 a step;
// entry 250 is 65300, and from entry 251 on it is held at 65535.
FakeDirectX::FakeDirectX()
    : directDraw{&directDrawVtbl, this, "dd", 1, false},
      directDraw4{&directDraw4Vtbl, this, "dd4", 0},
      direct3D{&direct3DVtbl, this, "d3d", 1, {}},
      device{&deviceVtbl, this, "device", 0, {}, {}, {}, {}, {}, {}, {}, nullptr, nullptr, {}, {}},
      material{&materialVtbl, this, "material", 0, 0x4D41, {}},
      texture{&textureVtbl, this, "texture", 1},
      gamma{&gammaVtbl, this, "gamma", 0, {}, {}},
      viewport{&viewportVtbl, this, "viewport", 0, std::nullopt, std::nullopt, {}}
{
    // The desktop's ramp: a gentle brightening, unlike any ramp a test sets.
    for (int i = 0; i < 256; ++i)
        gamma.ramp.red[i] = gamma.ramp.green[i] = gamma.ramp.blue[i] = WORD(std::min(65535, i * 260 + 300));
}

FakeDirectX::~FakeDirectX() = default;

// Gives the oldest surface of that name. Two flip chains both call their back buffer "back", so
// the second is not reachable by name here.
FakeSurface* FakeDirectX::surface(const std::string& name)
{
    for (auto& made : surfaces_)
        if (made->name == name)
            return made.get();
    return nullptr;
}

// Compares addresses and never looks inside the object, so a proxy or other foreign pointer may be
// passed and gives "?". Null gives an empty string, which keeps a call without a source apart from
// one with an unknown source.
std::string FakeDirectX::nameOf(const void* object)
{
    if (!object)
        return "";
    if (object == &directDraw)
        return directDraw.name;
    if (object == &directDraw4)
        return directDraw4.name;
    if (object == &direct3D)
        return direct3D.name;
    if (object == &device)
        return device.name;
    if (object == &material)
        return material.name;
    if (object == &texture)
        return texture.name;
    if (object == &gamma)
        return gamma.name;
    if (object == &viewport)
        return viewport.name;
    for (auto& made : moreViewports)
        if (object == made.get())
            return made->name;
    for (auto& made : surfaces_)
        if (object == made.get())
            return made->name;
    return "?";
}

// Refused requests are found too. The pointer leads into the requests vector and may go stale at
// the next CreateSurface.
const SurfaceRequest* FakeDirectX::request(const std::string& name) const
{
    for (const SurfaceRequest& asked : requests)
        if (asked.name == name)
            return &asked;
    return nullptr;
}

std::vector<std::uintptr_t> FakeDirectX::argumentsOf(const std::string& call) const
{
    // Searches from the end, so the latest call of that name counts. Testing i before lowering it
    // keeps the unsigned index from wrapping at 0. The empty result also fits a call without
    // arguments, so look in calls to tell the two apart.
    for (std::size_t i = calls.size(); i-- > 0;)
        if (calls[i] == call)
            return arguments[i];
    return {};
}

void FakeDirectX::clearLog()
{
    // Both lists go together, because argumentsOf uses one index for the two. recorded_ is not
    // reset, so failingCall keeps counting from the same mark.
    calls.clear();
    arguments.clear();
}

// Moves the starting point for failingCall: with 10 calls recorded so far, a failingCall of 3 now
// means the 13th.
void FakeDirectX::markCalls() { mark_ = recorded_; }

// Chooses an error that fits the method, so that callers which tell codes apart take their real
// path. Used for failingCall only; an entry in results supplies its own code.
HRESULT FakeDirectX::failureFor(const std::string& method)
{
    // A lost surface is what a lock, a blit or a flip meets in practice (the
    // display mode changed, another program took the screen).
    if (method == "Lock" || method == "Unlock" || method == "Blt" || method == "BltFast" || method == "Flip" ||
        method == "IsLost")
        return DDERR_SURFACELOST;
    if (method == "Restore")
        return DDERR_WRONGMODE;
    if (method == "CreateSurface")
        return DDERR_OUTOFVIDEOMEMORY;
    if (method == "GetAttachedSurface")
        return DDERR_NOTFOUND;
    if (method == "QueryInterface")
        return E_NOINTERFACE;
    if (method == "SetDisplayMode")
        return DDERR_INVALIDMODE;
    if (method == "Load")
        return D3DERR_TEXTURE_LOAD_FAILED;
    return DDERR_GENERIC;
}

std::map<std::string, ULONG> FakeDirectX::references()
{
    std::map<std::string, ULONG> counts = {
        {directDraw.name, directDraw.refCount}, {directDraw4.name, directDraw4.refCount},
        {direct3D.name, direct3D.refCount},     {device.name, device.refCount},
        {material.name, material.refCount},     {texture.name, texture.refCount},
        {gamma.name, gamma.refCount},
        {viewport.name, viewport.refCount},
    };
    for (auto& made : moreViewports)
        counts[made->name] = made->refCount;
    // Levels and back buffers belong to their top surface: once that has no references left, they
    // are reported as 0 even if their own count is higher. With the primary released and "back"
    // still at 1, the map shows 0 for both.
    for (auto& made : surfaces_)
        counts[made->name] = made->chainRoot && made->chainRoot->refCount == 0 ? 0 : made->refCount;
    return counts;
}

HRESULT FakeDirectX::record(const std::string& object, const char* method, std::vector<std::uintptr_t> words)
{
    std::string call = object + "." + method;
    calls.push_back(call);
    arguments.push_back(std::move(words));
    // Counts this call before subtracting, so the first call after markCalls is number 1 and a
    // failingCall of 0 can mean none.
    const std::size_t sinceMark = ++recorded_ - mark_;
    // These two return a count and cannot fail, but they still take up a number. If failingCall
    // falls on one of them, no call fails in that round.
    const bool canFail = std::strcmp(method, "AddRef") != 0 && std::strcmp(method, "Release") != 0;
    if (failingCall != 0 && sinceMark == failingCall && canFail)
        return failureFor(method);
    // Keyed by object and method, as in "primary.Lock", so one surface can fail while another
    // works. A call without an entry succeeds.
    auto configured = results.find(call);
    return configured == results.end() ? DD_OK : configured->second;
}

std::string FakeDirectX::nameFor(const DDSURFACEDESC2& request)
{
    // Caps without their flag do not count, and such a request is named "surface".
    DWORD caps = (request.dwFlags & DDSD_CAPS) ? request.ddsCaps.dwCaps : 0;
    std::string base = "surface";
    // The order of the tests matters, since a request may carry several of these flags: a primary
    // that is also a 3D device must not become "back". The first plain off-screen surface of
    // 640x480 is "menu"; a second of that size is an "overlay" like the other sizes.
    if (caps & DDSCAPS_PRIMARYSURFACE)
        base = "primary";
    else if (caps & DDSCAPS_ZBUFFER)
        base = "zbuffer";
    else if ((caps & (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_TEXTURE)) && (caps & DDSCAPS_3DDEVICE))
        base = "back";  // a window's back buffer or a texture, which the device renders into
    else if (caps & DDSCAPS_OFFSCREENPLAIN)
        base = request.dwWidth == 640 && request.dwHeight == 480 && !namesGiven_.count("menu") ? "menu" : "overlay";
    // The first of a kind has the bare name and later ones a number: "overlay", "overlay2",
    // "overlay3".
    int given = ++namesGiven_[base];
    return given == 1 ? base : base + std::to_string(given);
}

FakeSurface* FakeDirectX::makeSurface(const std::string& name, const DDSURFACEDESC2& request)
{
    DWORD caps = request.ddsCaps.dwCaps;
    // Both dimensions have to be given; with one alone, the current screen size is used for width
    // and height.
    bool sized = (request.dwFlags & DDSD_WIDTH) && (request.dwFlags & DDSD_HEIGHT);
    bool flipChain = caps & (DDSCAPS_PRIMARYSURFACE | DDSCAPS_BACKBUFFER);
    auto made = std::make_unique<FakeSurface>();
    FakeSurface& surface = *made;
    surface.lpVtbl = &surfaceVtbl;
    surface.owner = this;
    surface.name = name;
    // The creator's reference. The functions that make a surface on behalf of a chain set it back
    // to 0.
    surface.refCount = 1;
    // A texture asks for 32 bits in its own pixel format; other off-screen surfaces are 16-bit.
    const bool asks32 = (request.dwFlags & DDSD_PIXELFORMAT) && (request.ddpfPixelFormat.dwFlags & DDPF_RGB) &&
                        request.ddpfPixelFormat.dwRGBBitCount == 32;
    // The condition covers the whole || expression: flip chain, 32-bit and Z-buffer surfaces get 4
    // bytes a pixel, the others 2.
    surface.bytesPerPixel = flipChain || asks32 || (caps & DDSCAPS_ZBUFFER) ? 4 : 2;

    DDSURFACEDESC2& desc = surface.description;
    desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc.dwWidth = sized ? request.dwWidth : screenWidth;
    desc.dwHeight = sized ? request.dwHeight : screenHeight;
    // Rows wider than the pixels, as drivers make them, so a pitch taken for the width shows.
    desc.lPitch = LONG(desc.dwWidth * surface.bytesPerPixel + 32);
    // A Z-buffer describes itself in the depth format it was asked for.
    const bool depthFormat = (caps & DDSCAPS_ZBUFFER) && (request.dwFlags & DDSD_PIXELFORMAT);
    desc.ddpfPixelFormat = depthFormat ? request.ddpfPixelFormat : formatOf(surface.bytesPerPixel);
    // What a driver adds to a video memory surface, so a proxy reporting its own request shows.
    desc.ddsCaps.dwCaps = caps | ((caps & DDSCAPS_VIDEOMEMORY) ? DDSCAPS_LOCALVIDMEM : 0);
    // Starts black, with room for the full pitch of each row; lock, pixel and setPixel all reckon
    // with that layout.
    surface.pixels.assign(std::size_t(desc.lPitch) * desc.dwHeight, 0);
    surface.backBuffer = nullptr;
    surface.chainRoot = nullptr;
    surface.nextLevel = nullptr;
    const bool mipChain = (caps & DDSCAPS_MIPMAP) && (request.dwFlags & DDSD_MIPMAPCOUNT);
    // The count includes the top level, so 3 leaves 2 below it. A count of 0 or 1, or one without
    // its flag, means there are none.
    surface.levelsBelow = mipChain && request.dwMipMapCount > 1 ? request.dwMipMapCount - 1 : 0;
    surface.locksHeld = 0;

    // A name made here directly (a flip chain's "back") is taken too, so
    // another surface asked for by that kind gets the next number ("back2").
    namesGiven_.try_emplace(name, 1);
    // The list holds unique_ptrs, so growing it does not move a surface, and the pointer returned
    // below remains good for callers and chains.
    surfaces_.push_back(std::move(made));
    return &surface;
}
