/*
 * Holds the shared video clock and a frame buffer that grows on demand without keeping its old
 * contents.
 */
#include "textures/video_state.h"

#include <memory>
#include <new>

std::int64_t animationStart;

namespace {

std::unique_ptr<std::uint8_t[]> uncompressedBlock;
std::size_t uncompressedCapacity;

}  // namespace

std::uint8_t* videoFrameBuffer(std::size_t size)
{
    if (size > uncompressedCapacity) {
        uncompressedBlock.reset(new (std::nothrow) std::uint8_t[size]);
        // After a failed allocation, 0 makes the next nonzero request try again.
        uncompressedCapacity = uncompressedBlock ? size : 0;
    }
    return uncompressedBlock.get();
}

void releaseVideoFrameBuffer()
{
    uncompressedBlock.reset();
    uncompressedCapacity = 0;
}
