#pragma once
// FrameLog's pure parts: what one game-mode frame leaves behind, the fixed
// ring in which the game's thread hands it to the writer without waiting, and
// the CSV lines the writer makes of it. No Windows headers.

#include <atomic>
#include <cstddef>
#include <cstdint>

// One frame, in ticks of the high-resolution counter.
struct FrameRecord {
    std::int64_t end = 0;        // when its Flip returned, from the log's start
    std::int64_t frame = 0;      // since the previous game-mode Flip returned
    std::int64_t flip = 0;       // inside the Flip, everything below included
    std::int64_t composite = 0;  // the 2D layer over the 3D view
    std::int64_t limiter = 0;    // FrameRateLimit's wait
    bool screenshot = false;     // a screenshot was taken in it
};

// One producer (the game's thread), one consumer (the writer). push never
// waits: a full ring refuses the record, and the caller counts it dropped.
template <std::size_t Capacity>
class FrameRing {
    static_assert(Capacity > 1 && (Capacity & (Capacity - 1)) == 0, "a power of two");

public:
    bool push(const FrameRecord& record)
    {
        const std::uint32_t head = head_.load(std::memory_order_relaxed);
        if (head - tail_.load(std::memory_order_acquire) >= Capacity)
            return false;
        slots_[head & (Capacity - 1)] = record;
        head_.store(head + 1, std::memory_order_release);
        return true;
    }
    bool pop(FrameRecord& record)
    {
        const std::uint32_t tail = tail_.load(std::memory_order_relaxed);
        if (head_.load(std::memory_order_acquire) == tail)
            return false;
        record = slots_[tail & (Capacity - 1)];
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    bool empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }
    void clear()
    {
        head_.store(0);
        tail_.store(0);
    }

private:
    FrameRecord slots_[Capacity];
    std::atomic<std::uint32_t> head_{0}, tail_{0};
};

inline constexpr char frameLogHeader[] = "time_ms,frame_ms,flip_ms,composite_ms,limiter_ms,screenshot\n";
// The longest line any of the formatters below writes, terminator included.
inline constexpr std::size_t frameLineCapacity = 160;

// Ticks as milliseconds with three decimals (microseconds, rounded); a
// negative count (a counter that went back) is 0.
std::size_t formatMilliseconds(char* out, std::size_t capacity, std::int64_t ticks, std::int64_t frequency);

// "time,frame,flip,composite,limiter,screenshot\n"; returns the length.
std::size_t formatFrameLine(char (&out)[frameLineCapacity], const FrameRecord& record, std::int64_t frequency);
// A comment line where frames went without a line: the disk did not keep up.
std::size_t formatDroppedLine(char (&out)[frameLineCapacity], std::uint32_t dropped);
// The last line, once the cap is reached.
std::size_t formatCapLine(char (&out)[frameLineCapacity], std::uint32_t lines);
