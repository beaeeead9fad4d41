// Careless callers' arguments to the methods the library answers itself, through
// the built DLL on Wine's real DirectDraw. Each row makes one call on the game's
// object and the same call on an object of Wine's own DirectDraw set up alike
// (loaded by full path, its own window, the normal cooperative level), and the
// two answers must be equal. Where Wine's own method writes or reads through the
// pointer unchecked (it would fault), the row holds the code Wine's source gives
// for that argument error, and only the game's object is called.
//
// The object is one per process, so the cases run in order: DirectDrawCreate,
// the calls before the first SetCooperativeLevel, then the rest.
#include "same_answers.h"
#include "system_directdraw.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);

// What one side of the comparison holds, set up the same way on both.
struct Side {
    // Null when the DLL or its export was not found; SetUp then fails the test before anything
    // calls through it.
    Create create = nullptr;
    HWND window = nullptr;
    // The interfaces from here down stay null until a make function needs them, and the teardown
    // releases only those that were made.
    IDirectDraw4* directDraw = nullptr;
    IDirectDrawSurface4* primary = nullptr;
    IDirect3D3* direct3D = nullptr;
    IDirect3DDevice3* device = nullptr;
    IDirect3DMaterial3* material = nullptr;
};

using Row = AnswerRow<Side>;

// The size is a parameter so that a row can send a wrong dwSize in an otherwise valid request.
// With the default size, only what the row changes afterwards is at fault.
DDSURFACEDESC2 primaryRequest(DWORD size = sizeof(DDSURFACEDESC2))
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = size;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    return desc;
}

// Takes the description by value, so nothing the call writes into it reaches the row. A surface
// that does get made is released at once, so a row whose request succeeds leaves no surface behind
// to change the answers of later rows.
HRESULT createSurface(const Side& side, DDSURFACEDESC2 desc)
{
    IDirectDrawSurface4* surface = nullptr;
    HRESULT result = IDirectDraw4_CreateSurface(side.directDraw, &desc, &surface, nullptr);
    if (surface)
        IDirectDrawSurface4_Release(surface);
    return result;
}

// Both callbacks only tell an enumeration to go on. They count nothing, since the rows compare the
// result of the enumerating call and not what it listed.
HRESULT WINAPI countMode(DDSURFACEDESC2*, void*) { return DDENUMRET_OK; }
HRESULT WINAPI countFormat(DDPIXELFORMAT*, void*) { return D3DENUMRET_OK; }

// What every surface-creating row asks of DirectDraw, before and after the cooperative level.
const std::vector<Row> creationRows = {
    {"CreateSurface(null description)",
     [](const Side& s) {
         // A valid output leaves the null description as the one wrong argument.
         IDirectDrawSurface4* out = nullptr;
         return IDirectDraw4_CreateSurface(s.directDraw, nullptr, &out, nullptr);
     }},
    {"CreateSurface(dwSize 0)", [](const Side& s) { return createSurface(s, primaryRequest(0)); }},
    {"CreateSurface(dwSize 108, smaller)", [](const Side& s) { return createSurface(s, primaryRequest(108)); }},
    {"CreateSurface(dwSize 125, larger)", [](const Side& s) { return createSurface(s, primaryRequest(125)); }},
    {"CreateSurface(primary, null output)",
     [](const Side& s) {
         // The reverse of the first row: the request is valid and only the output is null. The row
         // holds no code of its own, so Wine's method is called too.
         DDSURFACEDESC2 desc = primaryRequest();
         return IDirectDraw4_CreateSurface(s.directDraw, &desc, nullptr, nullptr);
     }},
    {"CreateSurface(primary with DDSCAPS_BACKBUFFER)",
     [](const Side& s) {
         DDSURFACEDESC2 desc = primaryRequest();
         // A back buffer is made together with its primary as part of a flip chain, so asking for
         // the flag directly contradicts the primary request.
         desc.ddsCaps.dwCaps |= DDSCAPS_BACKBUFFER;
         return createSurface(s, desc);
     }},
    {"CreateSurface(off-screen with DDSCAPS_FRONTBUFFER)",
     [](const Side& s) {
         // An off-screen surface needs a size of its own, so width and height are set and flagged;
         // otherwise the call could fail for the lack of them and not for the front buffer flag.
         DDSURFACEDESC2 desc{};
         desc.dwSize = sizeof desc;
         desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
         desc.dwWidth = desc.dwHeight = 16;
         desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_FRONTBUFFER;
         return createSurface(s, desc);
     }},
};

// Keeps both sides in static members, because the objects must outlive a single test. The make
// functions build on each other: make3D calls makePrimaries, which calls makeDirectDraw, and each
// skips what already exists, so a test may ask for the stage it needs whichever tests ran before
// it. Nothing goes back a stage until TearDownTestSuite, which is why the tests that need an
// earlier stage are defined first.
class BadInput : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new TestFolder;
        // The settings name 1024 x 768 while makePrimaries asks for a 640 x 480 mode, so the
        // configured size and the requested one differ throughout.
        library = loadBuiltDdraw(*folder, "gWidth=1024\ngHeight=768\n");
        // The cast goes through void* because GetProcAddress returns a function pointer of an
        // unrelated type. A library that failed to load gives a null entry here.
        ours.create = library ? reinterpret_cast<Create>(
                                    reinterpret_cast<void*>(GetProcAddress(library, "DirectDrawCreate")))
                              : nullptr;
        char path[MAX_PATH];
        // With the bare name, LoadLibraryA could hand back the ddraw.dll already loaded above, and
        // the library would then be compared with itself. The full system path keeps the two
        // modules apart.
        GetSystemDirectoryA(path, MAX_PATH);
        std::strcat(path, "\\ddraw.dll");
        HMODULE system = LoadLibraryA(path);
        wine.create = system ? reinterpret_cast<Create>(
                                   reinterpret_cast<void*>(GetProcAddress(system, "DirectDrawCreate")))
                             : nullptr;
        // Each side gets its own window, so the exclusive level set on ours does not touch the one
        // Wine's object uses.
        for (Side* side : {&ours, &wine})
            side->window = CreateWindowExA(0, "STATIC", "game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 240,
                                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    static void TearDownTestSuite()
    {
        // Released in the reverse of the order they were made, the DirectDraw objects last. The
        // null checks matter when only some tests ran: without make3D there is no material, device
        // or Direct3D object to release.
        for (Side* side : {&ours, &wine}) {
            if (side->material)
                IDirect3DMaterial3_Release(side->material);
            if (side->device)
                IDirect3DDevice3_Release(side->device);
            if (side->direct3D)
                IDirect3D3_Release(side->direct3D);
            if (side->primary)
                IDirectDrawSurface4_Release(side->primary);
        }
        // The library's own reference too, so the real teardown runs before the unload.
        for (int i = 0; ours.directDraw && i < 8 && IDirectDraw4_Release(ours.directDraw) != 0; ++i) {
        }
        // One release is enough here, since makeDirectDraw kept a single reference to Wine's
        // object.
        if (wine.directDraw)
            IDirectDraw4_Release(wine.directDraw);
        // Unloaded only after the releases above, because the methods they call are code inside
        // this library.
        if (library)
            FreeLibrary(library);
        // The windows go after the DirectDraw objects whose cooperative level was set on them.
        for (Side* side : {&ours, &wine})
            DestroyWindow(side->window);
        // The library was loaded using this folder, so the folder is deleted only once the library
        // has been let go.
        delete folder;
    }
    void SetUp() override
    {
        // A failed assertion in SetUp keeps the test body from running, so a DLL that did not load
        // shows up as a test failure and not as a call through a null pointer.
        ASSERT_NE(ours.create, nullptr);
        ASSERT_NE(wine.create, nullptr);
    }

    // COM has no call that only reads a reference count, so this adds one reference and takes it
    // away again: with 2 held, AddRef makes 3 and Release returns 2. The object must hold at least
    // one reference already, or the Release would destroy it.
    static ULONG count(IDirectDraw4* object)
    {
        IDirectDraw4_AddRef(object);
        return IDirectDraw4_Release(object);
    }

    // Both DirectDraw objects, without a cooperative level yet.
    static void makeDirectDraw()
    {
        for (Side* side : {&ours, &wine}) {
            // Lets later tests call this again without creating a second object or losing the
            // reference held in the member.
            if (side->directDraw)
                continue;
            // DirectDrawCreate hands out only the first interface version, so the IDirectDraw4
            // used everywhere else is queried from it.
            IDirectDraw* first = nullptr;
            ASSERT_EQ(side->create(nullptr, &first, nullptr), DD_OK);
            ASSERT_EQ(IDirectDraw_QueryInterface(first, IID_IDirectDraw4, reinterpret_cast<void**>(&side->directDraw)),
                      DD_OK);
            // The queried interface holds its own reference, so dropping this one leaves the
            // object alive with the member as its owner.
            IDirectDraw_Release(first);
        }
    }

    // The game's set-up on our object; Wine's own beside it in a window at the
    // normal level (the exclusive level is the game's), with a primary.
    static void makePrimaries()
    {
        makeDirectDraw();
        // The primary on our side stands for the whole stage: once it exists, the levels, the
        // display mode and both surfaces are taken as set.
        if (ours.primary)
            return;
        // The level comes first: a surface cannot be created before one is set, and the mode
        // change that follows relies on the exclusive one.
        ASSERT_EQ(IDirectDraw4_SetCooperativeLevel(ours.directDraw, ours.window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN),
                  DD_OK);
        ASSERT_EQ(IDirectDraw4_SetDisplayMode(ours.directDraw, 640, 480, 16, 0, 0), DD_OK);
        ASSERT_EQ(IDirectDraw4_SetCooperativeLevel(wine.directDraw, wine.window, DDSCL_NORMAL), DD_OK);
        for (Side* side : {&ours, &wine}) {
            // A fresh description for each side, so whatever the first call writes into it cannot
            // alter the second side's request.
            DDSURFACEDESC2 desc = primaryRequest();
            ASSERT_EQ(IDirectDraw4_CreateSurface(side->directDraw, &desc, &side->primary, nullptr), DD_OK);
        }
    }

    // Direct3D, a device and a material on each side: ours on the game's back
    // buffer, Wine's on an off-screen render target of its own object.
    static void make3D()
    {
        makePrimaries();
        // Our device is the sign that this stage was already built, as the primary is in
        // makePrimaries.
        if (ours.device)
            return;
        // Direct3D is not created separately: it is another interface queried from the DirectDraw
        // object.
        for (Side* side : {&ours, &wine})
            ASSERT_EQ(IDirectDraw4_QueryInterface(side->directDraw, IID_IDirect3D3,
                                                  reinterpret_cast<void**>(&side->direct3D)),
                      DD_OK);
        ASSERT_EQ(IDirect3D3_CreateDevice(ours.direct3D, IID_IDirect3DHALDevice, ours.primary, &ours.device, nullptr),
                  DD_OK);
        DDSURFACEDESC2 target{};
        target.dwSize = sizeof target;
        target.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
        target.dwWidth = target.dwHeight = 64;
        // DDSCAPS_3DDEVICE marks the surface as a possible render target, which CreateDevice
        // requires. Wine's side needs this extra surface because its primary belongs to the
        // desktop at the normal level.
        target.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY;
        IDirectDrawSurface4* surface = nullptr;
        ASSERT_EQ(IDirectDraw4_CreateSurface(wine.directDraw, &target, &surface, nullptr), DD_OK);
        // The result is kept and checked after the release, because a failed ASSERT returns from
        // the function at once and would leave the surface unreleased.
        HRESULT made = IDirect3D3_CreateDevice(wine.direct3D, IID_IDirect3DHALDevice, surface, &wine.device, nullptr);
        IDirectDrawSurface4_Release(surface);  // the device keeps its render target
        ASSERT_EQ(made, DD_OK);
        for (Side* side : {&ours, &wine})
            ASSERT_EQ(IDirect3D3_CreateMaterial(side->direct3D, &side->material, nullptr), DD_OK);
    }

    // Static because SetUpTestSuite runs once for all the tests, while googletest makes a new
    // BadInput object for each one.
    static TestFolder* folder;
    static HMODULE library;
    static Side ours, wine;
};
TestFolder* BadInput::folder;
HMODULE BadInput::library;
Side BadInput::ours;
Side BadInput::wine;

// Not null, yet pointing at no real object. Both sides must refuse aggregation on seeing that it
// is not null; a method that called through it would most likely fault.
IUnknown* const someOuter = reinterpret_cast<IUnknown*>(0x5A5A5A5A);

TEST_F(BadInput, DirectDrawCreate)
{
    // Wine's DirectDrawCreate writes through the output first, unchecked.
    EXPECT_EQ(hresultText(ours.create(nullptr, nullptr, nullptr)), hresultText(DDERR_INVALIDPARAMS)) << "before any object";
    makeDirectDraw();
    // The count is taken after the object exists and compared after the refused calls: an error
    // path that took a reference and kept it would show as a higher number.
    ULONG before = count(ours.directDraw);
    EXPECT_EQ(hresultText(ours.create(nullptr, nullptr, nullptr)), hresultText(DDERR_INVALIDPARAMS)) << "the object exists";
    EXPECT_EQ(count(ours.directDraw), before);

    for (Side* side : {&ours, &wine}) {
        // Starts as a value that is neither null nor a real object, so the check below proves that
        // the refused call cleared the output and did not merely leave it alone.
        IDirectDraw* out = reinterpret_cast<IDirectDraw*>(0x1234);
        EXPECT_EQ(hresultText(side->create(nullptr, &out, someOuter)), hresultText(CLASS_E_NOAGGREGATION))
            << (side == &ours ? "ours" : "Wine's");
        EXPECT_EQ(out, nullptr);
    }
    // The refused aggregation must not have added a reference to the existing object either.
    EXPECT_EQ(count(ours.directDraw), before);
}

// Covers the stage in which DirectDraw exists without a cooperative level. It has to run before
// any test that calls makePrimaries, since the level set there stays for the rest of the suite.
TEST_F(BadInput, DirectDrawBeforeTheCooperativeLevel)
{
    makeDirectDraw();
    // Stops the test if the order was changed, for example by shuffling: with a primary present,
    // the rows would compare a different state from the one this test is about.
    ASSERT_EQ(ours.primary, nullptr) << "runs before the cooperative level is set";
    std::vector<Row> rows = creationRows;
    // Refused levels set nothing: afterwards there is still no cooperative level.
    std::vector<Row> levels = {
        {"SetCooperativeLevel(no level flag)",
         [](const Side& s) { return IDirectDraw4_SetCooperativeLevel(s.directDraw, s.window, DDSCL_FULLSCREEN); }},
        {"SetCooperativeLevel(exclusive, null window)",
         [](const Side& s) {
             // The level flags are valid together here, so the null window is the only error in
             // the row.
             return IDirectDraw4_SetCooperativeLevel(s.directDraw, nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
         }},
        {"SetCooperativeLevel(exclusive without fullscreen)",
         [](const Side& s) { return IDirectDraw4_SetCooperativeLevel(s.directDraw, s.window, DDSCL_EXCLUSIVE); }},
    };
    rows.insert(rows.end(), levels.begin(), levels.end());
    // The creation rows run a second time after the three refused levels, 17 rows in all. If a
    // refused call had set a level on one side only, that side's answers would now differ from the
    // other's.
    rows.insert(rows.end(), creationRows.begin(), creationRows.end());
    expectSameAnswers(rows, ours, wine);
}

TEST_F(BadInput, DirectDraw)
{
    makePrimaries();
    // The same creation rows as in the test before, now with a level set and a primary on both
    // sides, so they can get past a check for the level and reach the checks of their own
    // arguments.
    std::vector<Row> rows = creationRows;
    std::vector<Row> more = {
        {"QueryInterface(null IID)",
         [](const Side& s) {
             // A valid output keeps the null interface id as the only error.
             void* out = nullptr;
             return queryNullIid(s.directDraw, &out);
         }},
        {"QueryInterface(IID_IDirectDraw4, null output)",
         [](const Side& s) { return IDirectDraw4_QueryInterface(s.directDraw, IID_IDirectDraw4, nullptr); },
         DDERR_INVALIDPARAMS},
        {"QueryInterface(IID_IDirect3D3, null output)",
         [](const Side& s) { return IDirectDraw4_QueryInterface(s.directDraw, IID_IDirect3D3, nullptr); },
         DDERR_INVALIDPARAMS},
        {"EnumDisplayModes(null callback)",
         [](const Side& s) { return IDirectDraw4_EnumDisplayModes(s.directDraw, 0, nullptr, nullptr, nullptr); }},
        {"EnumDisplayModes(null filter)",
         [](const Side& s) { return IDirectDraw4_EnumDisplayModes(s.directDraw, 0, nullptr, nullptr, countMode); }},
        {"GetDisplayMode(null description)",
         [](const Side& s) { return IDirectDraw4_GetDisplayMode(s.directDraw, nullptr); }},
        {"GetAvailableVidMem(null total and free)",
         [](const Side& s) {
             // The caps are valid and name textures, so only the two null outputs are in question.
             // The row below turns this round, with valid outputs and null caps.
             DDSCAPS2 caps{DDSCAPS_TEXTURE, 0, 0, {0}};
             return IDirectDraw4_GetAvailableVidMem(s.directDraw, &caps, nullptr, nullptr);
         }},
        {"GetAvailableVidMem(null caps)",
         [](const Side& s) {
             DWORD total = 0, free = 0;
             return IDirectDraw4_GetAvailableVidMem(s.directDraw, nullptr, &total, &free);
         }},
        {"SetCooperativeLevel(no level flag)",
         [](const Side& s) { return IDirectDraw4_SetCooperativeLevel(s.directDraw, s.window, 0); }},
    };
    rows.insert(rows.end(), more.begin(), more.end());
    expectSameAnswers(rows, ours, wine);
}

TEST_F(BadInput, PrimarySurface)
{
    // Both primaries must exist, though they differ: ours is exclusive at 640 x 480 and Wine's is
    // the desktop's at the normal level. The rows therefore use errors that do not depend on the
    // size or format of the surface.
    makePrimaries();
    std::vector<Row> rows = {
        {"QueryInterface(null IID)",
         [](const Side& s) {
             void* out = nullptr;
             return queryNullIid(s.primary, &out);
         }},
        {"QueryInterface(IID_IDirectDrawGammaControl, null output)",
         [](const Side& s) {
             return IDirectDrawSurface4_QueryInterface(s.primary, IID_IDirectDrawGammaControl, nullptr);
         },
         DDERR_INVALIDPARAMS},
        // GetAttachedSurface: Wine reads the caps and writes the output unchecked;
        // its source documents DDERR_INVALIDPARAMS for both.
        {"GetAttachedSurface(null caps)",
         [](const Side& s) {
             // Given a place to write, the call can fail only over the null caps.
             IDirectDrawSurface4* out = nullptr;
             return IDirectDrawSurface4_GetAttachedSurface(s.primary, nullptr, &out);
         },
         DDERR_INVALIDPARAMS},
        {"GetAttachedSurface(back buffer, null output)",
         [](const Side& s) {
             // These caps ask for the back buffer, so the request is well formed and the missing
             // output is what has to be refused.
             DDSCAPS2 caps{DDSCAPS_BACKBUFFER, 0, 0, {0}};
             return IDirectDrawSurface4_GetAttachedSurface(s.primary, &caps, nullptr);
         },
         DDERR_INVALIDPARAMS},
        {"GetSurfaceDesc(null description)",
         [](const Side& s) { return IDirectDrawSurface4_GetSurfaceDesc(s.primary, nullptr); }},
        {"GetSurfaceDesc(dwSize 108, smaller)",
         [](const Side& s) {
             // The description is zeroed and only its size is filled in, so the size is what the
             // method has to judge. 108 is the size of the older DDSURFACEDESC, which a caller
             // could pass by mistake.
             DDSURFACEDESC2 desc{};
             desc.dwSize = 108;
             return IDirectDrawSurface4_GetSurfaceDesc(s.primary, &desc);
         }},
        {"GetSurfaceDesc(dwSize 125, larger)",
         [](const Side& s) {
             DDSURFACEDESC2 desc{};
             desc.dwSize = 125;
             return IDirectDrawSurface4_GetSurfaceDesc(s.primary, &desc);
         }},
        {"Lock(null description)",
         [](const Side& s) { return IDirectDrawSurface4_Lock(s.primary, nullptr, nullptr, DDLOCK_WAIT, nullptr); }},
        {"Lock(dwSize 0)",
         [](const Side& s) {
             // Zero-initialising leaves dwSize at 0, which is the error this row is about.
             DDSURFACEDESC2 desc{};
             return IDirectDrawSurface4_Lock(s.primary, nullptr, &desc, DDLOCK_WAIT, nullptr);
         }},
        {"Lock(rectangle past the surface)",
         [](const Side& s) {
             DDSURFACEDESC2 desc{};
             desc.dwSize = sizeof desc;
             // Far larger than any display mode, so it passes the edge of both primaries although
             // their sizes differ. The description is valid, which leaves the rectangle as the
             // only error.
             RECT huge{0, 0, 100000, 100000};
             return IDirectDrawSurface4_Lock(s.primary, &huge, &desc, DDLOCK_WAIT, nullptr);
         }},
        {"Lock(rectangle left of its own left)",
         [](const Side& s) {
             DDSURFACEDESC2 desc{};
             desc.dwSize = sizeof desc;
             // The left edge is 8 and the right edge 4, a width of -4, while top 0 and bottom 4
             // are in order. It lies near the corner, so it is wrong for being inverted and not
             // for leaving the surface.
             RECT inverted{8, 0, 4, 4};
             return IDirectDrawSurface4_Lock(s.primary, &inverted, &desc, DDLOCK_WAIT, nullptr);
         }},
    };
    expectSameAnswers(rows, ours, wine);
}

TEST_F(BadInput, Direct3D)
{
    // Direct3D rows need a render target as well, and s.primary serves as the surface argument in
    // the CreateDevice rows where the surface is not the error.
    make3D();
    std::vector<Row> rows = {
        {"EnumZBufferFormats(null callback)",
         [](const Side& s) {
             // The device id is a real one, so only the null callback is wrong. The next row does
             // the reverse, with a working callback and an interface id in place of a device id.
             return IDirect3D3_EnumZBufferFormats(s.direct3D, IID_IDirect3DHALDevice, nullptr, nullptr);
         }},
        {"EnumZBufferFormats(unknown device)",
         [](const Side& s) { return IDirect3D3_EnumZBufferFormats(s.direct3D, IID_IDirectDraw4, countFormat, nullptr); }},
        // Wine stores the new material through the output unchecked.
        {"CreateMaterial(null output)",
         [](const Side& s) { return IDirect3D3_CreateMaterial(s.direct3D, nullptr, nullptr); }, DDERR_INVALIDPARAMS},
        {"CreateMaterial(outer object)",
         [](const Side& s) {
             // The output is valid, so the answer must come from the outer object. No code is
             // given in this row, so Wine's method is asked as well.
             IDirect3DMaterial3* out = nullptr;
             return IDirect3D3_CreateMaterial(s.direct3D, &out, someOuter);
         }},
        // Wine stores the device through the output, and reads the surface, unchecked.
        {"CreateDevice(null output)",
         [](const Side& s) {
             return IDirect3D3_CreateDevice(s.direct3D, IID_IDirect3DHALDevice, s.primary, nullptr, nullptr);
         },
         DDERR_INVALIDPARAMS},
        {"CreateDevice(null surface)",
         [](const Side& s) {
             // The output is valid here and the surface null, the opposite of the row above.
             IDirect3DDevice3* out = nullptr;
             return IDirect3D3_CreateDevice(s.direct3D, IID_IDirect3DHALDevice, nullptr, &out, nullptr);
         },
         DDERR_INVALIDPARAMS},
        {"CreateDevice(outer object)",
         [](const Side& s) {
             // Device id, surface and output are all usable, which leaves the outer object as the
             // one reason to refuse.
             IDirect3DDevice3* out = nullptr;
             return IDirect3D3_CreateDevice(s.direct3D, IID_IDirect3DHALDevice, s.primary, &out, someOuter);
         }},
    };
    expectSameAnswers(rows, ours, wine);
}

TEST_F(BadInput, Device)
{
    make3D();
    std::vector<Row> rows = {
        // Wine copies the vertices unchecked; its source documents DDERR_INVALIDPARAMS.
        {"DrawPrimitive(null vertices, 3)",
         [](const Side& s) {
             // Three vertices make one triangle, so the call has something to draw and would have
             // to read through the null pointer.
             return IDirect3DDevice3_DrawPrimitive(s.device, D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, nullptr, 3, 0);
         },
         DDERR_INVALIDPARAMS},
        {"DrawPrimitive(null vertices, 0)",
         [](const Side& s) {
             // With a count of 0 there is no vertex to read, so the null pointer is harmless to
             // Wine's method and its real answer can be compared.
             return IDirect3DDevice3_DrawPrimitive(s.device, D3DPT_TRIANGLELIST, D3DFVF_TLVERTEX, nullptr, 0, 0);
         }},
        {"SetTextureStageState(unknown state)",
         [](const Side& s) {
             // The cast forces a number outside the enumeration through the type check, as a
             // careless caller could. Stage 0 is valid, so only the state is unknown.
             return IDirect3DDevice3_SetTextureStageState(s.device, 0, D3DTEXTURESTAGESTATETYPE(0x1000), 1);
         }},
    };
    expectSameAnswers(rows, ours, wine);
}

TEST_F(BadInput, Material)
{
    // The rows need a device beside the material, because GetHandle takes both and each row leaves
    // out just one argument.
    make3D();
    // Wine reads the device and writes the handle unchecked.
    std::vector<Row> rows = {
        {"GetHandle(null device)",
         [](const Side& s) {
             // A real place for the handle, so the null device is the only error.
             D3DMATERIALHANDLE handle = 0;
             return IDirect3DMaterial3_GetHandle(s.material, nullptr, &handle);
         },
         DDERR_INVALIDPARAMS},
        {"GetHandle(null handle)",
         [](const Side& s) { return IDirect3DMaterial3_GetHandle(s.material, s.device, nullptr); },
         DDERR_INVALIDPARAMS},
    };
    expectSameAnswers(rows, ours, wine);
}

}  // namespace
