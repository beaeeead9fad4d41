/*
 * Types, constants and prototypes for reading video through AVIFile: a caller initialises the
 * library, opens a file, takes a stream from it, and asks that stream for its format and a frame
 * decoder.
 */
#pragma once
// AVIFile as the texture loaders declare it; in the stand-in every call fails
// (the video loader is not fuzzed here: its files are read by the platform).

#include "windows.h"

// The three structs stay incomplete, so callers can only hold and pass back these pointers.
typedef struct IAVIFile* PAVIFILE;
typedef struct IAVIStream* PAVISTREAM;
typedef struct IGetFrame* PGETFRAME;

struct RECT_ {
    LONG left, top, right, bottom;
};

struct AVISTREAMINFOA {
    DWORD fccType, fccHandler, dwFlags, dwCaps;
    WORD wPriority, wLanguage;
    DWORD dwScale, dwRate, dwStart, dwLength, dwInitialFrames, dwSuggestedBufferSize, dwQuality, dwSampleSize;
    RECT_ rcFrame;
    DWORD dwEditCount, dwFormatChangeCount;
    char szName[64];
};
// 16 bytes up to dwCaps, 4 for the two WORDs, 32 to dwSampleSize, 16 for the rectangle, 8 for the
// counts and 64 for the name.
static_assert(sizeof(AVISTREAMINFOA) == 140);

struct AVIFILEINFOA {
    DWORD dwMaxBytesPerSec, dwFlags, dwCaps, dwStreams, dwSuggestedBufferSize, dwWidth, dwHeight, dwScale, dwRate,
        dwLength, dwEditCount;
    char szFileType[64];
};
static_assert(sizeof(AVIFILEINFOA) == 108);

// The first character lands in the lowest byte: 'vids' gives 0x73646976. The BYTE casts keep a
// negative char from sign-extending over the others.
#define mmioFOURCC(a, b, c, d) \
    ((DWORD)(BYTE)(a) | ((DWORD)(BYTE)(b) << 8) | ((DWORD)(BYTE)(c) << 16) | ((DWORD)(BYTE)(d) << 24))
#define streamtypeVIDEO mmioFOURCC('v', 'i', 'd', 's')
#define AVIGETFRAMEF_BESTDISPLAYFMT 1
#define MAKE_AVIERR(error) ((HRESULT)(0x80040000u | (0x4000 + (error))))
// 0x4000 + 111 gives 0x8004406F, negative as a 32-bit HRESULT, so FAILED holds.
#define AVIERR_FILEOPEN MAKE_AVIERR(111)

void WINAPI AVIFileInit();
HRESULT WINAPI AVIFileOpenA(PAVIFILE* file, LPCSTR name, UINT mode, LPCLSID handler);
HRESULT WINAPI AVIFileInfoA(PAVIFILE file, AVIFILEINFOA* info, LONG size);
HRESULT WINAPI AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, DWORD type, LONG index);
HRESULT WINAPI AVIStreamInfoA(PAVISTREAM stream, AVISTREAMINFOA* info, LONG size);
HRESULT WINAPI AVIStreamReadFormat(PAVISTREAM stream, LONG position, LPVOID format, LONG* formatBytes);
// Returns a pointer, not an HRESULT, so failure shows as null.
PGETFRAME WINAPI AVIStreamGetFrameOpen(PAVISTREAM stream, LPBITMAPINFOHEADER wanted);
HRESULT WINAPI AVIStreamGetFrameClose(PGETFRAME frames);
ULONG WINAPI AVIStreamRelease(PAVISTREAM stream);
ULONG WINAPI AVIFileRelease(PAVIFILE file);
