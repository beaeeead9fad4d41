#pragma once
// Recording stand-ins for the real DirectDraw objects the proxies wrap: an
// IDirectDraw, its IDirectDraw4 and the surfaces that one makes, and the
// Direct3D side: IDirect3D3, its device and material, a texture. Each is a C
// struct whose first member is its table, as the real objects are. Every slot
// of every table writes "<object>.<Method>" into one shared call log, with the
// call's arguments as raw words, and returns DD_OK unless `results` names
// another result for that call. The few methods the proxies depend on for
// more than a result behave like the real ones and keep their arguments.
//
// Built inside sequence_tests only: it needs the C form of the interfaces.

#include "proxies/com.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

class FakeDirectX;

struct FakeRect {
    LONG left, top, right, bottom;
    bool operator==(const FakeRect&) const = default;
};
std::ostream& operator<<(std::ostream& out, const FakeRect& rect);

struct BltCall {
    std::optional<FakeRect> dest;
    std::string source;  // the fake's name; empty for none
    std::optional<FakeRect> sourceRect;
    DWORD flags;
    std::optional<DWORD> fillColour;  // only for DDBLT_COLORFILL with an effects block
};

struct BltFastCall {
    DWORD x, y;
    std::string source;
    std::optional<FakeRect> sourceRect;
    DWORD flags;
};

struct ColorKeyCall {
    DWORD flags;
    std::optional<DDCOLORKEY> key;
};

struct LockCall {
    std::optional<FakeRect> rect;
    DWORD flags;
};

struct SurfaceRequest {
    std::string name;     // the name the fake gives the surface (also when it refuses it)
    DDSURFACEDESC2 desc;  // the description as the proxy passed it
};

struct FakeSurface {
    const IDirectDrawSurface4Vtbl* lpVtbl;
    FakeDirectX* owner;
    std::string name;
    ULONG refCount;
    DDSURFACEDESC2 description;  // what GetSurfaceDesc reports: size, pitch, pixel format, caps as made
    std::uint32_t bytesPerPixel;
    std::vector<std::uint8_t> pixels;  // what Lock hands out; description.lPitch bytes per row
    FakeSurface* backBuffer;           // made by the first GetAttachedSurface(BACKBUFFER)
    // A complex chain's members (its back buffer, its mip levels below the top)
    // are made with it and go with it, as on the platform: chainRoot is the
    // front, null for a surface of its own. Each member starts with no reference.
    FakeSurface* chainRoot;
    FakeSurface* nextLevel;  // made by the first GetAttachedSurface(MIPMAP)
    DWORD levelsBelow;       // mip levels under this one, from the request's dwMipMapCount
    int locksHeld;           // successful Locks less Unlocks
    // What the screen's loss left, as Windows answers it: DD_OK (nothing),
    // DDERR_SURFACELOST (Restore cures it), or DDERR_WRONGMODE (made in a
    // display mode that is gone: Restore answers the same, until the surface
    // is made again). Blt and BltFast onto the surface, or from it, answer it
    // where their configured result is DD_OK.
    HRESULT lost = DD_OK;

    std::vector<DWORD> attachedCaps;  // the caps of each GetAttachedSurface
    std::vector<LockCall> locks;
    std::vector<BltCall> blts;
    std::vector<BltFastCall> bltFasts;
    std::vector<ColorKeyCall> colorKeys;
    // What AddAttachedSurface attached (no reference taken); GetAttachedSurface
    // with DDSCAPS_ZBUFFER hands out the Z-buffer among them, one reference more.
    std::vector<FakeSurface*> attachments;

    IDirectDrawSurface4* com() { return reinterpret_cast<IDirectDrawSurface4*>(this); }
    std::uint32_t pixel(DWORD x, DWORD y) const;  // 16 or 32 bits, as the surface holds them
    void setPixel(DWORD x, DWORD y, std::uint32_t value);
    void fill(std::uint32_t value);  // every pixel of the surface, not the padding past its width
};

// One SetTextureStageState as the device received it.
struct StageState {
    DWORD stage, state, value;
    bool operator==(const StageState&) const = default;
};
std::ostream& operator<<(std::ostream& out, const StageState& call);

// One SetTexture: the stage and the texture pointer exactly as it arrived.
struct TextureBinding {
    DWORD stage;
    const void* texture;
    bool operator==(const TextureBinding&) const = default;
};
std::ostream& operator<<(std::ostream& out, const TextureBinding& call);

struct DrawCall {
    DWORD type, vertexFormat;
    const void* vertices;  // the caller's buffer, as passed
    DWORD count, flags;
    std::vector<std::uint8_t> vertexBytes;  // the vertices as the device read them, at the call
};

struct FakeDirectDraw4 {
    const IDirectDraw4Vtbl* lpVtbl;
    FakeDirectX* owner;
    std::string name;
    ULONG refCount;

    IDirectDraw4* com() { return reinterpret_cast<IDirectDraw4*>(this); }
};

struct FakeDirectDraw {
    const IDirectDrawVtbl* lpVtbl;
    FakeDirectX* owner;
    std::string name;
    ULONG refCount;
    bool givesNullDirectDraw4;  // QueryInterface(IID_IDirectDraw4) succeeds but hands out null

    IDirectDraw* com() { return reinterpret_cast<IDirectDraw*>(this); }
};

struct FakeDirect3D {
    const IDirect3D3Vtbl* lpVtbl;
    FakeDirectX* owner;
    std::string name;
    ULONG refCount;
    std::vector<const void*> deviceSurfaces;  // the surface of each CreateDevice, failed ones too

    IDirect3D3* com() { return reinterpret_cast<IDirect3D3*>(this); }
};

struct FakeDevice {
    const IDirect3DDevice3Vtbl* lpVtbl;
    FakeDirectX* owner;
    std::string name;
    ULONG refCount;
    std::vector<StageState> stageStates;   // every SetTextureStageState, in order
    std::vector<TextureBinding> textures;  // every SetTexture
    std::vector<DrawCall> draws;           // every DrawPrimitive
    std::vector<DrawCall> indexedDraws;    // every DrawIndexedPrimitive (count: its vertex count)

    // A real device keeps each render state, stage state and texture, its
    // render target (the surface it was made on until SetRenderTarget) and
    // its current viewport, and the Get methods give them back (the objects
    // with one reference more). Unset states read 0.
    // (Kept in vectors, in the order first set: the table pointer must stay
    // first in a standard-layout struct.)
    std::vector<StageState> renderStates;  // stage unused
    std::vector<StageState> stageValues;
    std::vector<TextureBinding> boundTextures;
    DWORD& renderState(DWORD state);             // its entry, made (0) when there is none
    DWORD& stageValue(DWORD stage, DWORD state);
    const void*& boundTexture(DWORD stage);
    IDirectDrawSurface4* renderTarget = nullptr;
    IDirect3DViewport3* currentViewport = nullptr;
    std::vector<std::string> drawTargets;  // the render target's name at each DrawPrimitive
    // What GetCaps reports as the hardware's description; all zero (no
    // filtering, no blending) unless a test fills it.
    D3DDEVICEDESC caps{};

    IDirect3DDevice3* com() { return reinterpret_cast<IDirect3DDevice3*>(this); }
};

// The viewport a successful CreateViewport hands out (one reference each
// time) while nothing holds it; while something does, another one
// ("viewport2", ...), as each real CreateViewport makes its own: a real viewport keeps what SetViewport2 (or SetViewport) was given and
// GetViewport2 (GetViewport) hands it back; the rectangles of each clear are kept.
struct FakeViewport {
    const IDirect3DViewport3Vtbl* lpVtbl;
    FakeDirectX* owner;
    std::string name;
    ULONG refCount;
    std::optional<D3DVIEWPORT2> set2;  // the last SetViewport2
    std::optional<D3DVIEWPORT> set1;   // the last SetViewport
    std::vector<std::vector<FakeRect>> clears;  // the rectangles of every Clear and Clear2, in order

    IDirect3DViewport3* com() { return reinterpret_cast<IDirect3DViewport3*>(this); }
};

struct FakeMaterial {
    const IDirect3DMaterial3Vtbl* lpVtbl;
    FakeDirectX* owner;
    std::string name;
    ULONG refCount;
    D3DMATERIALHANDLE handle;                // what a successful GetHandle writes
    std::vector<const void*> handleDevices;  // the device of each GetHandle

    IDirect3DMaterial3* com() { return reinterpret_cast<IDirect3DMaterial3*>(this); }
};

struct FakeTexture {
    const IDirect3DTexture2Vtbl* lpVtbl;
    FakeDirectX* owner;
    std::string name;
    ULONG refCount;

    IDirect3DTexture2* com() { return reinterpret_cast<IDirect3DTexture2*>(this); }
};

// The primary's gamma control: what the display's ramp is, as the platform
// reports it (the desktop's until a set), and every set it received.
struct FakeGammaControl {
    const IDirectDrawGammaControlVtbl* lpVtbl;
    FakeDirectX* owner;
    std::string name;
    ULONG refCount;
    DDGAMMARAMP ramp;                  // what GetGammaRamp reports; SetGammaRamp replaces it
    std::vector<DDGAMMARAMP> ramps;    // every successful SetGammaRamp

    IDirectDrawGammaControl* com() { return reinterpret_cast<IDirectDrawGammaControl*>(this); }
};

// One set of fakes sharing one log: "dd" (what the system's DirectDrawCreate
// would give, one reference), "dd4" (its IDirectDraw4, no reference until
// queried) and the surfaces dd4 makes, named after what was asked for:
// "primary", its "back" buffer, "menu" (the first 640x480 off-screen request),
// "overlay" (other off-screen requests), "zbuffer", else "surface". A name
// asked for again gets a number: "overlay2". On the Direct3D side: "d3d" (one
// reference, as the DirectDraw object's QueryInterface would hand it out), the
// "device" every successful CreateDevice hands out and the "material" every
// CreateMaterial hands out (one reference each time, none before), and a
// "texture" (one reference) for the tests to wrap. The fakes are never freed
// before the set, so what they saw stays readable after the last Release.
class FakeDirectX {
public:
    FakeDirectX();
    ~FakeDirectX();
    FakeDirectX(const FakeDirectX&) = delete;
    FakeDirectX& operator=(const FakeDirectX&) = delete;

    std::vector<std::string> calls;                      // "<object>.<Method>", in call order
    std::vector<std::vector<std::uintptr_t>> arguments;  // the arguments of each call, beside `calls`
    std::map<std::string, HRESULT> results;              // "<object>.<Method>" -> what it returns instead of DD_OK
    std::map<std::string, HRESULT> refusedSurfaces;      // surface name -> what CreateSurface returns for it
    std::vector<SurfaceRequest> requests;                // every CreateSurface, refused ones too

    // Lock hands out every surface's rows bottom-up in memory: lpSurface at
    // the top row, which the memory holds last, and a negative lPitch.
    bool locksBottomUp = false;

    // The display mode: the size of the primary and its back buffer. SetDisplayMode sets it.
    DWORD screenWidth = 800, screenHeight = 600;

    FakeDirectDraw directDraw;
    FakeDirectDraw4 directDraw4;
    FakeDirect3D direct3D;
    FakeDevice device;
    FakeMaterial material;
    FakeTexture texture;
    FakeGammaControl gamma;  // "gamma": what a primary's QueryInterface(IID_IDirectDrawGammaControl) hands out
    FakeViewport viewport;
    std::vector<std::unique_ptr<FakeViewport>> moreViewports;  // made while `viewport` was held

    FakeSurface* surface(const std::string& name);  // null when no such surface was made
    std::string nameOf(const void* object);         // "" for null, "?" for nothing of ours
    const SurfaceRequest* request(const std::string& name) const;
    // The arguments of the last call of that name; empty when there was none.
    std::vector<std::uintptr_t> argumentsOf(const std::string& call) const;
    void clearLog();

    // Failure injection: markCalls() starts counting the calls recorded from
    // then on, and the failingCall-th of them (1 for the first) answers
    // failureFor(its method) instead of its result. AddRef and Release are
    // counted but cannot fail. 0 fails nothing.
    std::size_t failingCall = 0;
    void markCalls();
    std::size_t callsSinceMark() const { return recorded_ - mark_; }
    // What the platform answers when that method fails.
    static HRESULT failureFor(const std::string& method);

    // Reference accounting: every fake's count by name. A chain member counts 0
    // once its front has no reference left, since it went with the chain.
    std::map<std::string, ULONG> references();
    std::map<std::string, int> overReleases;  // Releases of a fake that had no reference left

    // Logs one call and gives its configured result.
    HRESULT record(const std::string& object, const char* method, std::vector<std::uintptr_t> words);
    FakeSurface* makeSurface(const std::string& name, const DDSURFACEDESC2& request);
    std::string nameFor(const DDSURFACEDESC2& request);

private:
    std::vector<std::unique_ptr<FakeSurface>> surfaces_;
    std::map<std::string, int> namesGiven_;
    std::size_t recorded_ = 0, mark_ = 0;
};
