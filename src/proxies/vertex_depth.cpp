/*
 * Derives the byte stride of a packed vertex from its format bits and walks raw vertex arrays with
 * it. Both walkers count on the position being the first field; clampVertexDepths edits the
 * caller's array, while copyScaledScreenPositions edits only its copy.
 */
#include "vertex_depth.h"

#include <cstring>

namespace {

// The flexible vertex format bits of the platform headers.
constexpr std::uint32_t positionMask = 0x00E;
constexpr std::uint32_t positionXyz = 0x002, positionXyzRhw = 0x004;
constexpr std::uint32_t normal = 0x010, reserved1 = 0x020, diffuse = 0x040, specular = 0x080;
constexpr std::uint32_t textureCountShift = 8, textureCountMask = 0xF00;

}  // namespace

std::uint32_t vertexSize(std::uint32_t format)
{
    std::uint32_t size = 0;
    switch (format & positionMask) {
    case 0: break;
    case positionXyz: size = 12; break;
    case positionXyzRhw: size = 16; break;
    // Each step of 2 above positionXyzRhw adds one 4-byte weight: 0x006 gives 12 + 4 = 16 bytes,
    // 0x00E gives 12 + 20 = 32.
    default: size = 12 + 4 * (((format & positionMask) - positionXyzRhw) / 2); break;  // XYZ with blend weights
    }
    if (format & normal)
        size += 12;
    if (format & reserved1)
        size += 4;
    if (format & diffuse)
        size += 4;
    if (format & specular)
        size += 4;
    std::uint32_t textures = (format & textureCountMask) >> textureCountShift;
    // The count field can hold up to 15, but set 7 already uses bits 30 and 31; a ninth set would
    // shift by 32, which is undefined.
    for (std::uint32_t i = 0; i < textures && i < 8; ++i) {
        // Two bits per set above bit 16: 0 two floats, 1 three, 2 four, 3 one.
        static constexpr std::uint32_t floats[] = {2, 3, 4, 1};
        size += 4 * floats[(format >> (16 + 2 * i)) & 3];
    }
    return size;
}

void clampVertexDepths(void* vertices, std::uint32_t format, std::uint32_t count)
{
    if (!(format & positionMask) || !vertices)
        return;
    const std::uint32_t stride = vertexSize(format);
    // Skips x and y, 4 bytes each, to reach z.
    auto* vertex = static_cast<std::uint8_t*>(vertices) + 8;
    for (std::uint32_t i = 0; i < count; ++i, vertex += stride) {
        float z;
        std::memcpy(&z, vertex, sizeof z);
        // A NaN compares false here and stays as it is.
        if (z > 1.0f) {
            z = 1.0f;
            std::memcpy(vertex, &z, sizeof z);
        }
    }
}

// Compares the whole field, since blend-weight formats such as 0x006 also contain the 0x004 bit.
bool isPreTransformed(std::uint32_t format) { return (format & positionMask) == positionXyzRhw; }

void copyScaledScreenPositions(void* copy, const void* vertices, std::uint32_t format, std::uint32_t count,
                               float scale)
{
    const std::uint32_t stride = vertexSize(format);
    std::memcpy(copy, vertices, std::size_t(stride) * count);
    auto* vertex = static_cast<std::uint8_t*>(copy);
    for (std::uint32_t i = 0; i < count; ++i, vertex += stride) {
        float screen[2];
        std::memcpy(screen, vertex, sizeof screen);
        // Only x and y change; z and rhw keep their copied values.
        screen[0] *= scale;
        screen[1] *= scale;
        std::memcpy(vertex, screen, sizeof screen);
    }
}
