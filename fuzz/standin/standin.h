#pragma once
// What a loader fuzz target asks of the native platform stand-in. One input at
// a time: the file it serves, the platform call made to fail, and at the end
// the check that everything the loader was given has been given back.

#include "textures/formats/formats.h"

#include <cstddef>
#include <cstdint>

namespace standin {

// How the platform behaves for one input.
struct Conditions {
    // n > 0 makes the n-th platform call of the input fail (file calls,
    // CreateSurface, QueryInterface, Lock, GetAttachedSurface, Blt), so the
    // loaders' failure paths are reached; 0 lets every call succeed.
    unsigned failingCall;
    // The display's format, which a surface described without a pixel format
    // gets: X8R8G8B8, or R5G6B5 when set.
    bool display16Bit;
    // Whether the game's device takes DXT1, DXT3 and DXT5 textures, so that a
    // compressed DDS stays compressed.
    bool deviceTakesDxt;
    // How the uncompressed surfaces made for this input differ from what was
    // asked (a byte of the input; 0: as Wine's ddraw makes them). Bits 0-1:
    // the pitch: 1 larger than needed by an odd amount, 2 negative (rows
    // bottom-up in memory, the lock's address at the top row, as a
    // bottom-up DIB section gives them), 3 both; bits 4-5 choose the extra
    // bytes. Bits 2-3: the pixel format of a 32-bit request: 1 R5G6B5, 2 24-bit
    // RGB, both reported by Lock. Bit 6: each level one pixel wider and
    // taller than asked.
    unsigned surfaceQuirks;
};

// The quirk bits of Conditions::surfaceQuirks.
constexpr unsigned pitchLarger = 0x1, pitchNegative = 0x2, formatMask = 0xC, format16 = 0x4, format24 = 0x8,
                   sizeLarger = 0x40;

// Serves bytes as the only file, named path, until endInput.
void beginInput(const char* path, const std::uint8_t* bytes, std::size_t size, Conditions conditions);

// Whether the call chosen to fail was reached.
bool failureInjected();

// One level of a surface chain, as its memory holds it.
struct Level {
    const std::uint8_t* pixels;  // the level's memory block
    const std::uint8_t* top;     // what Lock gives: the top row's first byte
    std::int32_t lockPitch;      // what Lock gives; negative for rows bottom-up in memory
    std::uint32_t width, height;
    std::uint32_t pitch;         // the distance of two rows in bytes
    std::uint32_t bytesPerPixel;  // of the memory, which the description's bit count need not match; 0 compressed
    std::uint32_t lockBits;       // the bit count Lock reports: the description's (0 compressed)
    std::uint32_t bytes;          // of the level's memory
    std::uint32_t fourCC;         // a compressed level's format, else 0
    bool asAsked;                 // the size the request gave this level (Wine's: always)

    const std::uint8_t* row(std::uint32_t y) const { return top + std::ptrdiff_t(y) * lockPitch; }
};

// The levels of the chain whose top level is root (0 when root is not a live top level).
std::size_t levelCount(IDirectDrawSurface4* root);
Level level(IDirectDrawSurface4* root, std::size_t index);

// Whether texture is the texture interface of that very surface.
bool textureOf(IDirectDrawSurface4* surface, IDirect3DTexture2* texture);

// Releases what the loader left in the record, in the order and by the rules
// of the library's freeReplacement, then aborts unless no surface, no
// reference and no open file is left.
void endInput(ReplacementTexture& record);

}  // namespace standin
