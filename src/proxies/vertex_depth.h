#pragma once
// The depth clamp of the game's pre-transformed vertices, free of Windows headers.
//
// The game sends some vertices with a screen depth just above 1.0, which the
// far plane clips away; clamped to 1.0 they are drawn at the far plane instead.

#include <cstdint>

// Bytes of one vertex of a flexible vertex format (position, normal, the
// reserved word, colours, texture coordinate sets with their sizes).
std::uint32_t vertexSize(std::uint32_t vertexFormat);

// Clamps the float at byte 8 of each vertex (the z of every position layout) to
// at most 1.0, in place. Formats without a position are left alone; nothing
// past count vertices of vertexSize bytes is read or written.
void clampVertexDepths(void* vertices, std::uint32_t vertexFormat, std::uint32_t count);

// Whether the format's position is a pre-transformed screen position (x, y in
// pixels, z, rhw): the vertices RenderScale scales.
bool isPreTransformed(std::uint32_t vertexFormat);

// RenderScale: copies count vertices of a pre-transformed format into `copy`
// (room for count * vertexSize bytes) with x and y multiplied by `scale`; the
// game's own buffer is only read, as it may draw it again.
void copyScaledScreenPositions(void* copy, const void* vertices, std::uint32_t vertexFormat, std::uint32_t count,
                               float scale);
