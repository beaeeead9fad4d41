// The platform calls of the texture loaders, natively: one file served from
// memory, and DirectDraw system-memory surfaces made as Wine's ddraw makes
// them (dlls/ddraw/surface.c): a mip chain of levels that halve per side down
// to 1, rows 8-byte aligned, the memory of each level one heap block of
// exactly pitch x height bytes, so that the address sanitizer sees any byte a
// loader writes past a level. Reference counts are real, and anything misused
// (a handle not open, a surface not alive, a release too many, a leak) is a
// finding: the fuzzer stops on it.

#include "standin.h"

#include "proxies/directdraw4_proxy.h"
#include "textures/device_formats.h"
#include "textures/formats/dxt.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define STANDIN_ASAN 1
#endif
#endif

const GUID IID_IDirect3DTexture2 = {0x93281502, 0x8CF8, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};

namespace {

[[noreturn]] void finding(const char* what)
{
    std::fprintf(stderr, "platform stand-in: %s\n", what);
    std::abort();
}

// ---- The input and the failing call

struct Input {
    std::string path;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    unsigned failingCall = 0;
    bool display16Bit = false;
    bool deviceTakesDxt = false;
    unsigned quirks = 0;
    unsigned calls = 0;
    bool failed = false;
} input;

bool callFails()
{
    ++input.calls;
    if (input.failingCall == 0 || input.calls != input.failingCall)
        return false;
    input.failed = true;
    return true;
}

DWORD lastError = NO_ERROR;

// ---- The one file

struct OpenFile {
    bool open = false;
    std::uint64_t position = 0;
} file;

HANDLE fileHandle() { return reinterpret_cast<HANDLE>(&file); }

void checkHandle(HANDLE handle)
{
    if (handle != fileHandle() || !file.open)
        finding("a file call on a handle that is not open");
}

// ---- Surfaces

struct Surface {
    IDirectDrawSurface4 iface;  // first: the interface pointer is the object's address
    IDirect3DTexture2 texture;  // counts on the surface's reference count, as in Wine
    long refs;
    Surface* root;
    Surface* next;              // the next smaller level, owned by the root
    DDSURFACEDESC2 desc;        // what Lock reports: the description as created, with this level's size
    std::uint8_t* pixels;         // the memory block
    std::uint8_t* top;            // the top row, which Lock gives
    std::int32_t lockPitch;       // from one row to the next; negative bottom-up
    bool asAsked;
    std::uint32_t pitch;          // of a row of blocks, for a compressed level
    std::uint32_t bytesPerPixel;  // 0 for a compressed level
    std::uint32_t bytes;          // of the level's memory
    bool locked;
};
static_assert(offsetof(Surface, iface) == 0);

std::set<Surface*> liveSurfaces;

Surface* fromInterface(IDirectDrawSurface4* iface)
{
    auto* surface = reinterpret_cast<Surface*>(iface);
    if (!liveSurfaces.count(surface))
        finding("a surface call on an object that is not a live surface");
    return surface;
}

Surface* fromTexture(IDirect3DTexture2* texture)
{
    auto* surface = reinterpret_cast<Surface*>(reinterpret_cast<char*>(texture) - offsetof(Surface, texture));
    if (!liveSurfaces.count(surface))
        finding("a texture call on an object that is not a live surface");
    return surface;
}

// A complex surface's levels are destroyed with its top level; a level that
// someone still holds then points at freed memory, so a held level is a leak.
void destroyChain(Surface* root)
{
    for (Surface* level = root; level;) {
        Surface* next = level->next;
        if (level != root && level->refs != 0)
            finding("a mip level is still referenced when its chain is freed");
        if (level->locked)
            finding("a surface is freed while locked");
        liveSurfaces.erase(level);
        delete[] level->pixels;
        delete level;
        level = next;
    }
}

ULONG STDMETHODCALLTYPE surfaceAddRef(IDirectDrawSurface4* iface)
{
    Surface* surface = fromInterface(iface);
    return ULONG(++surface->refs);
}

ULONG STDMETHODCALLTYPE surfaceRelease(IDirectDrawSurface4* iface)
{
    Surface* surface = fromInterface(iface);
    if (surface->refs <= 0)
        finding("a surface released more often than it was referenced");
    const long refs = --surface->refs;
    if (refs == 0 && surface->root == surface)
        destroyChain(surface);
    return ULONG(refs);
}

HRESULT STDMETHODCALLTYPE surfaceQueryInterface(IDirectDrawSurface4* iface, REFIID riid, void** object)
{
    Surface* surface = fromInterface(iface);
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (callFails())
        return E_NOINTERFACE;
    if (std::memcmp(&riid, &IID_IDirect3DTexture2, sizeof riid) != 0)
        return E_NOINTERFACE;
    ++surface->refs;
    *object = &surface->texture;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE surfaceLock(IDirectDrawSurface4* iface, LPRECT rect, LPDDSURFACEDESC2 desc, DWORD,
                                      HANDLE)
{
    Surface* surface = fromInterface(iface);
    if (rect || !desc || desc->dwSize != sizeof(DDSURFACEDESC2))
        return DDERR_INVALIDPARAMS;
    if (surface->locked)
        return DDERR_SURFACEBUSY;
    if (callFails())
        return DDERR_SURFACEBUSY;
    *desc = surface->desc;
    desc->lpSurface = surface->top;
    surface->locked = true;
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE surfaceUnlock(IDirectDrawSurface4* iface, LPRECT)
{
    Surface* surface = fromInterface(iface);
    if (!surface->locked)
        return DDERR_NOTLOCKED;
    surface->locked = false;
    return DD_OK;
}

HRESULT STDMETHODCALLTYPE surfaceGetAttachedSurface(IDirectDrawSurface4* iface, LPDDSCAPS2 caps,
                                                    IDirectDrawSurface4** attached)
{
    Surface* surface = fromInterface(iface);
    if (!caps || !attached)
        return DDERR_INVALIDPARAMS;
    *attached = nullptr;
    if (callFails())
        return DDERR_NOTFOUND;
    Surface* next = surface->next;
    if (!next)
        return DDERR_NOTFOUND;
    const DDSCAPS2& has = next->desc.ddsCaps;
    if ((has.dwCaps & caps->dwCaps) != caps->dwCaps || (has.dwCaps2 & caps->dwCaps2) != caps->dwCaps2 ||
        (has.dwCaps3 & caps->dwCaps3) != caps->dwCaps3 || (has.dwCaps4 & caps->dwCaps4) != caps->dwCaps4)
        return DDERR_NOTFOUND;
    ++next->refs;
    *attached = &next->iface;
    return DD_OK;
}

// The whole source stretched over the whole destination, nearest pixel.
HRESULT STDMETHODCALLTYPE surfaceBlt(IDirectDrawSurface4* iface, LPRECT destinationRect,
                                     IDirectDrawSurface4* sourceIface, LPRECT sourceRect, DWORD, LPDDBLTFX effects)
{
    Surface* destination = fromInterface(iface);
    if (!sourceIface || destinationRect || sourceRect || effects)
        return DDERR_INVALIDPARAMS;
    Surface* source = fromInterface(sourceIface);
    if (destination->locked || source->locked)
        return DDERR_SURFACEBUSY;
    if (destination->bytesPerPixel != source->bytesPerPixel)
        return DDERR_INVALIDPIXELFORMAT;
    if (callFails())
        return DDERR_GENERIC;
    const std::uint32_t bytes = destination->bytesPerPixel;
    const std::uint32_t width = destination->desc.dwWidth, height = destination->desc.dwHeight;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint32_t sy = std::uint32_t(std::uint64_t(y) * source->desc.dwHeight / height);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t sx = std::uint32_t(std::uint64_t(x) * source->desc.dwWidth / width);
            std::memmove(destination->top + std::ptrdiff_t(y) * destination->lockPitch + std::size_t(x) * bytes,
                         source->top + std::ptrdiff_t(sy) * source->lockPitch + std::size_t(sx) * bytes, bytes);
        }
    }
    return DD_OK;
}

const IDirectDrawSurface4Vtbl surfaceTable = {surfaceQueryInterface,     surfaceAddRef, surfaceRelease, surfaceBlt,
                                              surfaceGetAttachedSurface, surfaceLock,   surfaceUnlock};

ULONG STDMETHODCALLTYPE textureAddRef(IDirect3DTexture2* texture)
{
    return surfaceAddRef(&fromTexture(texture)->iface);
}
ULONG STDMETHODCALLTYPE textureRelease(IDirect3DTexture2* texture)
{
    return surfaceRelease(&fromTexture(texture)->iface);
}
const IDirect3DTexture2Vtbl textureTable = {textureAddRef, textureRelease};

// ---- CreateSurface

// What a system-memory texture of the stand-in may take at most: beyond it
// the platform reports it is out of memory, and the fuzzer stays bounded.
constexpr std::uint64_t surfaceMemoryLimit = 8u << 20;
constexpr std::uint64_t levelLimit = 4096;
constexpr std::uint32_t strideAlignment = 8;  // Wine's DDRAW_STRIDE_ALIGNMENT

// The bytes per pixel of the memory Wine's ddraw gives a pixel format
// (wined3dformat_from_ddrawformat), or 0 for one it refuses or the stand-in
// does not model.
std::uint32_t memoryBytesPerPixel(const DDPIXELFORMAT& format)
{
    if (format.dwFlags & (DDPF_PALETTEINDEXED1 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED8))
        return 1;
    if (!(format.dwFlags & DDPF_RGB))
        return 0;
    switch (format.dwRGBBitCount) {
    case 8:
        return 1;
    case 16: {
        const DWORD r = format.dwRBitMask, g = format.dwGBitMask, b = format.dwBBitMask;
        const bool known = (r == 0xF800 && g == 0x07E0 && b == 0x001F) || (r == 0x7C00 && g == 0x03E0 && b == 0x001F) ||
                           (r == 0x0F00 && g == 0x00F0 && b == 0x000F);
        return known ? 2 : 0;
    }
    case 24:
        return 3;
    case 32:
        return format.dwRBitMask == 0x00FF0000 && format.dwGBitMask == 0x0000FF00 && format.dwBBitMask == 0x000000FF
                   ? 4
                   : 0;
    default:
        return 0;
    }
}

DDPIXELFORMAT displayFormat()
{
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    format.dwFlags = DDPF_RGB;
    if (input.display16Bit) {
        format.dwRGBBitCount = 16;
        format.dwRBitMask = 0xF800;
        format.dwGBitMask = 0x07E0;
        format.dwBBitMask = 0x001F;
    } else {
        format.dwRGBBitCount = 32;
        format.dwRBitMask = 0x00FF0000;
        format.dwGBitMask = 0x0000FF00;
        format.dwBBitMask = 0x000000FF;
    }
    return format;
}

std::uint32_t alignedPitch(std::uint32_t width, std::uint32_t bytesPerPixel)
{
    return std::uint32_t((std::uint64_t(width) * bytesPerPixel + strideAlignment - 1) & ~std::uint64_t(strideAlignment - 1));
}

HRESULT STDMETHODCALLTYPE createSurface(IDirectDraw4* self, LPDDSURFACEDESC2 requested, IDirectDrawSurface4** out,
                                        IUnknown* outer)
{
    if (self != realDirectDraw4)
        finding("CreateSurface on an object that is not the DirectDraw object");
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!requested || requested->dwSize != sizeof(DDSURFACEDESC2))
        return DDERR_INVALIDPARAMS;
    // The platform would write the image wherever this pointer points.
    if (requested->dwFlags & DDSD_LPSURFACE)
        finding("a description with a caller's surface memory reached CreateSurface");
    if (callFails())
        return DDERR_OUTOFMEMORY;

    DDSURFACEDESC2 desc = *requested;
    desc.dwFlags |= DDSD_CAPS;
    const DWORD caps = desc.ddsCaps.dwCaps, caps2 = desc.ddsCaps.dwCaps2;
    // Flip chains, primaries, overlays and cube maps are not modelled: refused.
    if (caps & (DDSCAPS_FLIP | DDSCAPS_PRIMARYSURFACE | DDSCAPS_OVERLAY) || desc.dwFlags & DDSD_BACKBUFFERCOUNT ||
        caps2 & DDSCAPS2_CUBEMAP)
        return DDERR_INVALIDCAPS;
    if ((caps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY)) == (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY))
        return DDERR_INVALIDCAPS;
    if (caps & (DDSCAPS_ALLOCONLOAD | DDSCAPS_MIPMAP) && !(caps & DDSCAPS_TEXTURE))
        return DDERR_INVALIDCAPS;
    if (caps2 & (DDSCAPS2_TEXTUREMANAGE | DDSCAPS2_D3DTEXTUREMANAGE) &&
        caps & (DDSCAPS_VIDEOMEMORY | DDSCAPS_SYSTEMMEMORY))
        return DDERR_INVALIDCAPS;

    if (!(desc.dwFlags & DDSD_PIXELFORMAT)) {
        desc.dwFlags |= DDSD_PIXELFORMAT;
        desc.ddpfPixelFormat = displayFormat();
    }
    // Another format than a 32-bit RGB request asked for, where the input says so.
    if (!(desc.ddpfPixelFormat.dwFlags & DDPF_FOURCC) && desc.ddpfPixelFormat.dwRGBBitCount == 32 &&
        input.quirks & standin::formatMask) {
        DDPIXELFORMAT& format = desc.ddpfPixelFormat;
        format.dwFlags &= ~DWORD(DDPF_PALETTEINDEXED8 | DDPF_PALETTEINDEXED4 | DDPF_PALETTEINDEXED2 | DDPF_PALETTEINDEXED1);
        format.dwFlags |= DDPF_RGB;
        if ((input.quirks & standin::formatMask) == standin::format16) {
            format.dwRGBBitCount = 16;
            format.dwRBitMask = 0xF800;
            format.dwGBitMask = 0x07E0;
            format.dwBBitMask = 0x001F;
        } else if ((input.quirks & standin::formatMask) == standin::format24) {
            format.dwRGBBitCount = 24;
            format.dwRBitMask = 0x00FF0000;
            format.dwGBitMask = 0x0000FF00;
            format.dwBBitMask = 0x000000FF;
        }
        format.dwRGBAlphaBitMask = 0;
    }
    // Block-compressed formats as Wine makes them: only of whole blocks (the
    // top level's sides multiples of 4), each level's blocks back to back, and
    // Lock reporting the level's size in bytes (DDSD_LINEARSIZE) instead of a pitch.
    const std::optional<DxtFormat> compressed =
        desc.ddpfPixelFormat.dwFlags & DDPF_FOURCC ? dxtFormatOf(desc.ddpfPixelFormat.dwFourCC) : std::nullopt;
    const std::uint32_t bytesPerPixel = compressed ? 0 : memoryBytesPerPixel(desc.ddpfPixelFormat);
    if (!compressed && !bytesPerPixel)
        return DDERR_INVALIDPIXELFORMAT;
    if (!(desc.dwFlags & DDSD_WIDTH) || !(desc.dwFlags & DDSD_HEIGHT) || !desc.dwWidth || !desc.dwHeight)
        return DDERR_INVALIDPARAMS;
    if (compressed && (desc.dwWidth % 4 || desc.dwHeight % 4))
        return DDERR_INVALIDPARAMS;
    const std::uint32_t extraPitch = !compressed && input.quirks & standin::pitchLarger ? 1 + 4 * (input.quirks >> 4 & 3) : 0;
    auto levelPitch = [&](std::uint32_t width) {
        return compressed ? dxtBlocks(width) * dxtBlockBytes(*compressed) : alignedPitch(width, bytesPerPixel) + extraPitch;
    };
    const bool larger = !compressed && input.quirks & standin::sizeLarger;
    const bool bottomUp = !compressed && input.quirks & standin::pitchNegative;
    auto levelRows = [&](std::uint32_t height) { return compressed ? dxtBlocks(height) : height; };

    // Wine's level count: as given with a chain, the whole chain down to the
    // smaller side's 1 without a count, 1 for a mip map that is not complex.
    std::uint64_t levels = 1;
    if (caps & DDSCAPS_MIPMAP) {
        if (caps & DDSCAPS_COMPLEX) {
            if (desc.dwFlags & DDSD_MIPMAPCOUNT) {
                if (!desc.dwMipMapCount)
                    return DDERR_INVALIDPARAMS;
            } else {
                DWORD side = desc.dwWidth < desc.dwHeight ? desc.dwWidth : desc.dwHeight;
                desc.dwMipMapCount = 1;
                while (side >>= 1)
                    ++desc.dwMipMapCount;
            }
        } else {
            desc.dwMipMapCount = 1;
        }
        desc.dwFlags |= DDSD_MIPMAPCOUNT;
        levels = desc.dwMipMapCount;
    }
    if (levels > levelLimit)
        return DDERR_OUTOFMEMORY;
    std::uint64_t total = 0;
    for (std::uint64_t j = 0; j < levels; ++j) {
        const std::uint32_t width = std::max<std::uint32_t>(1, std::uint32_t(desc.dwWidth >> j)) + larger;
        const std::uint32_t height = std::max<std::uint32_t>(1, std::uint32_t(desc.dwHeight >> j)) + larger;
        total += std::uint64_t(levelPitch(width)) * levelRows(height);
    }
    if (total > surfaceMemoryLimit)
        return DDERR_OUTOFMEMORY;

    desc.dwFlags |= compressed ? DDSD_LINEARSIZE : DDSD_PITCH;
    desc.dwFlags &= ~DWORD(DDSD_LPSURFACE | (compressed ? DDSD_PITCH : DDSD_LINEARSIZE));
    desc.lpSurface = nullptr;
    Surface* root = nullptr;
    Surface** link = &root;
    for (std::uint64_t j = 0; j < levels; ++j) {
        auto* level = new Surface{};
        level->iface.lpVtbl = &surfaceTable;
        level->texture.lpVtbl = &textureTable;
        level->root = root ? root : level;
        level->refs = j == 0 ? 1 : 0;
        level->desc = desc;
        level->desc.dwWidth = std::max<std::uint32_t>(1, std::uint32_t(desc.dwWidth >> j));
        level->desc.dwHeight = std::max<std::uint32_t>(1, std::uint32_t(desc.dwHeight >> j));
        level->asAsked = !larger;
        level->desc.dwWidth += larger;
        level->desc.dwHeight += larger;
        if (caps & DDSCAPS_MIPMAP)
            level->desc.dwMipMapCount = DWORD(levels - j);
        if (j)
            level->desc.ddsCaps.dwCaps2 |= DDSCAPS2_MIPMAPSUBLEVEL;
        else
            level->desc.ddsCaps.dwCaps2 &= ~DWORD(DDSCAPS2_MIPMAPSUBLEVEL);
        level->bytesPerPixel = bytesPerPixel;
        level->pitch = levelPitch(level->desc.dwWidth);
        const std::size_t bytes = std::size_t(level->pitch) * levelRows(level->desc.dwHeight);
        level->bytes = std::uint32_t(bytes);
        if (compressed)
            level->desc.dwLinearSize = DWORD(bytes);
        level->pixels = new std::uint8_t[bytes];
        level->top = level->pixels;
        level->lockPitch = std::int32_t(level->pitch);
        if (bottomUp) {
            level->top = level->pixels + std::size_t(level->pitch) * (level->desc.dwHeight - 1);
            level->lockPitch = -level->lockPitch;
        }
        if (!compressed)
            level->desc.lPitch = LONG(level->lockPitch);
        std::memset(level->pixels, 0xA5, bytes);  // a new surface's memory holds anything
        liveSurfaces.insert(level);
        *link = level;
        link = &level->next;
    }
    *out = &root->iface;
    return DD_OK;
}

const IDirectDraw4Vtbl directDrawTable = {createSurface};
IDirectDraw4 directDraw = {&directDrawTable};

}  // namespace

IDirectDraw4* realDirectDraw4 = &directDraw;

// What the game's device takes: set for each input (Conditions::deviceTakesDxt).
std::uint32_t deviceDxtFormats;

// ---- Win32 file calls

DWORD WINAPI GetLastError() { return lastError; }
void WINAPI SetLastError(DWORD error) { lastError = error; }

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)
{
    if (!name)
        finding("CreateFileA without a name");
    if (callFails()) {
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return INVALID_HANDLE_VALUE;
    }
    if (input.path != name) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (file.open)
        finding("a file opened again while it is open");
    file.open = true;
    file.position = 0;
    return fileHandle();
}

BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD bytes, LPDWORD got, LPOVERLAPPED overlapped)
{
    checkHandle(handle);
    if (!got || overlapped)
        finding("ReadFile without a count of bytes read, or overlapped");
    *got = 0;
    // The platform may write every byte it is asked for, whatever the file holds.
#ifdef STANDIN_ASAN
    if (bytes && __asan_region_is_poisoned(buffer, bytes))
        finding("ReadFile asked to fill more bytes than its buffer holds");
#endif
    if (callFails()) {
        SetLastError(ERROR_READ_FAULT);
        return FALSE;
    }
    const std::uint64_t left = file.position < input.size ? input.size - file.position : 0;
    const std::uint64_t taken = left < bytes ? left : bytes;
    if (taken > bytes)
        finding("the stand-in's ReadFile would deliver more than asked");
    if (taken)
        std::memcpy(buffer, input.bytes + file.position, std::size_t(taken));
    file.position += taken;
    *got = DWORD(taken);
    return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE handle, LPDWORD high)
{
    checkHandle(handle);
    if (callFails()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    const std::uint64_t size = input.size;
    if (high)
        *high = DWORD(size >> 32);
    if (DWORD(size) == INVALID_FILE_SIZE)
        SetLastError(NO_ERROR);
    return DWORD(size);
}

DWORD WINAPI SetFilePointer(HANDLE handle, LONG distance, PLONG high, DWORD method)
{
    checkHandle(handle);
    if (callFails()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    const std::int64_t move =
        high ? std::int64_t(std::uint64_t(std::uint32_t(*high)) << 32 | std::uint32_t(distance)) : distance;
    std::int64_t from = 0;
    if (method == FILE_CURRENT)
        from = std::int64_t(file.position);
    else if (method == FILE_END)
        from = std::int64_t(input.size);
    else if (method != FILE_BEGIN)
        finding("SetFilePointer with an unknown method");
    const std::int64_t position = from + move;
    if (position < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    file.position = std::uint64_t(position);
    if (high)
        *high = LONG(std::uint64_t(position) >> 32);
    if (DWORD(position) == INVALID_SET_FILE_POINTER)
        SetLastError(NO_ERROR);
    return DWORD(position);
}

BOOL WINAPI CloseHandle(HANDLE handle)
{
    checkHandle(handle);
    file.open = false;
    return TRUE;
}

// Only the one file is served, and never by a short name: any other path is
// not found.
DWORD WINAPI GetShortPathNameA(LPCSTR, LPSTR, DWORD)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    return 0;
}

// The AVI loader asks whether its file exists; only the one file is served,
// and never as a video.
DWORD WINAPI GetFileAttributesA(LPCSTR)
{
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
}

// ---- AVIFile: every call fails, as for a file it cannot open

void WINAPI AVIFileInit() {}
HRESULT WINAPI AVIFileOpenA(PAVIFILE* aviFile, LPCSTR, UINT, LPCLSID)
{
    if (aviFile)
        *aviFile = nullptr;
    return AVIERR_FILEOPEN;
}
HRESULT WINAPI AVIFileInfoA(PAVIFILE, AVIFILEINFOA*, LONG) { finding("AVIFileInfoA without an open file"); }
HRESULT WINAPI AVIFileGetStream(PAVIFILE, PAVISTREAM*, DWORD, LONG) { finding("AVIFileGetStream without an open file"); }
HRESULT WINAPI AVIStreamInfoA(PAVISTREAM, AVISTREAMINFOA*, LONG) { finding("AVIStreamInfoA without a stream"); }
HRESULT WINAPI AVIStreamReadFormat(PAVISTREAM, LONG, LPVOID, LONG*) { finding("AVIStreamReadFormat without a stream"); }
PGETFRAME WINAPI AVIStreamGetFrameOpen(PAVISTREAM, LPBITMAPINFOHEADER) { finding("AVIStreamGetFrameOpen without a stream"); }
HRESULT WINAPI AVIStreamGetFrameClose(PGETFRAME) { finding("AVIStreamGetFrameClose of a reader never opened"); }
ULONG WINAPI AVIStreamRelease(PAVISTREAM) { finding("AVIStreamRelease of a stream never opened"); }
ULONG WINAPI AVIFileRelease(PAVIFILE) { finding("AVIFileRelease of a file never opened"); }

// ---- The fuzz target's side

namespace standin {

void beginInput(const char* path, const std::uint8_t* bytes, std::size_t size, Conditions conditions)
{
    input.path = path;
    input.bytes = bytes;
    input.size = size;
    input.failingCall = conditions.failingCall;
    input.display16Bit = conditions.display16Bit;
    input.deviceTakesDxt = conditions.deviceTakesDxt;
    input.quirks = conditions.surfaceQuirks;
    deviceDxtFormats = conditions.deviceTakesDxt ? 0x7 : 0;
    input.calls = 0;
    input.failed = false;
    lastError = NO_ERROR;
}

bool failureInjected() { return input.failed; }

std::size_t levelCount(IDirectDrawSurface4* root)
{
    auto* surface = reinterpret_cast<Surface*>(root);
    if (!root || !liveSurfaces.count(surface) || surface->root != surface)
        return 0;
    std::size_t count = 0;
    for (; surface; surface = surface->next)
        ++count;
    return count;
}

Level level(IDirectDrawSurface4* root, std::size_t index)
{
    Surface* surface = fromInterface(root);
    for (; index && surface; --index)
        surface = surface->next;
    if (!surface)
        finding("a level beyond the chain was asked for");
    return Level{surface->pixels,
                 surface->top,
                 surface->lockPitch,
                 surface->desc.dwWidth,
                 surface->desc.dwHeight,
                 surface->pitch,
                 surface->bytesPerPixel,
                 surface->desc.ddpfPixelFormat.dwFlags & DDPF_FOURCC ? 0 : surface->desc.ddpfPixelFormat.dwRGBBitCount,
                 surface->bytes,
                 surface->desc.ddpfPixelFormat.dwFlags & DDPF_FOURCC ? surface->desc.ddpfPixelFormat.dwFourCC : 0,
                 surface->asAsked};
}

bool textureOf(IDirectDrawSurface4* surface, IDirect3DTexture2* texture)
{
    return texture == &fromInterface(surface)->texture;
}

void endInput(ReplacementTexture& record)
{
    if (file.open)
        finding("a loader returned with its file still open");
    releaseLoaded(record);  // the loaders' own release, as the registry frees a record
    if (!liveSurfaces.empty())
        finding("a surface is still referenced after the record was freed (leak)");
    input = Input{};
    deviceDxtFormats = 0;
}

}  // namespace standin
