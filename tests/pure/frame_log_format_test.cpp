// FrameLog's pure parts: the ring between the game's thread and the writer,
// and the lines of the CSV.
#include "present/frame_log_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace {

FrameRecord numbered(std::int64_t n)
{
    FrameRecord record;
    record.end = n;
    record.frame = n * 2;
    return record;
}

TEST(FrameRing, KeepsOrderAndRefusesWhenFullWithoutLosingWhatItHolds)
{
    FrameRing<8> ring;
    FrameRecord out;
    EXPECT_TRUE(ring.empty());
    EXPECT_FALSE(ring.pop(out));
    for (int n = 0; n < 8; ++n)
        EXPECT_TRUE(ring.push(numbered(n))) << n;
    EXPECT_FALSE(ring.push(numbered(99))) << "full";
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(ring.pop(out));
        EXPECT_EQ(out.end, n);
    }
    // Round the end of the slots and on, many times over.
    std::int64_t next = 3, pushed = 8;
    for (int round = 0; round < 100; ++round) {
        while (ring.push(numbered(pushed)))
            ++pushed;
        while (ring.pop(out)) {
            ASSERT_EQ(out.end, next);
            ASSERT_EQ(out.frame, next * 2);
            ++next;
        }
    }
    EXPECT_EQ(next, pushed);
    EXPECT_TRUE(ring.empty());
    ring.push(numbered(1));
    ring.clear();
    EXPECT_TRUE(ring.empty());
}

// One thread pushing as the game does, one popping as the writer does: every
// record either arrives, in order and whole, or was refused.
TEST(FrameRing, AProducerAndAConsumerOnTwoThreads)
{
    static FrameRing<64> ring;
    constexpr std::int64_t count = 200000;
    std::int64_t refused = 0;
    std::atomic<bool> finished{false};
    std::thread producer([&] {
        for (std::int64_t n = 0; n < count; ++n)
            if (!ring.push(numbered(n)))
                ++refused;
        finished = true;
    });
    std::int64_t received = 0, last = -1;
    bool inOrder = true, whole = true;
    FrameRecord out;
    for (bool done = false; !done;) {
        done = finished;  // read before the last pops, so nothing pushed before it is missed
        while (ring.pop(out)) {
            inOrder = inOrder && out.end > last;
            whole = whole && out.frame == out.end * 2;
            last = out.end;
            ++received;
        }
    }
    producer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_TRUE(whole);
    EXPECT_EQ(received + refused, count);
}

TEST(FrameLogFormat, Milliseconds)
{
    struct {
        std::int64_t ticks, frequency;
        const char* text;
    } cases[] = {
        {0, 1000, "0.000"},
        {16667, 1000000, "16.667"},
        {1, 3000000, "0.000"},
        {2, 3000000, "0.001"},
        {10000000, 10000000, "1000.000"},
        {-5, 1000, "0.000"},
        {5, 0, "0.000"},
        // A counter of three days at 10 MHz: no overflow.
        {std::int64_t(3) * 86400 * 10000000 + 5, 10000000, "259200000.001"},
        {std::int64_t(1) << 62, 3000000000LL, "1537228672809.129"},
        // Beyond what microseconds in 64 bits hold: held there, no overflow.
        {INT64_MAX, 1, "9223372036853000.000"},
        // A frequency no counter has: no overflow either.
        {INT64_MAX - 1, INT64_MAX, "1000.000"},
        {5, INT64_MAX, "0.000"},
    };
    for (auto c : cases) {
        char out[64];
        const std::size_t length = formatMilliseconds(out, sizeof out, c.ticks, c.frequency);
        EXPECT_STREQ(out, c.text) << c.ticks << " at " << c.frequency;
        EXPECT_EQ(length, std::strlen(c.text));
    }
}

TEST(FrameLogFormat, LinesAndTheirColumns)
{
    FrameRecord record;
    record.end = 1234567;
    record.frame = 16667;
    record.flip = 5000;
    record.composite = 1250;
    record.limiter = 3001;
    record.screenshot = true;
    char line[frameLineCapacity];
    EXPECT_EQ(formatFrameLine(line, record, 1000000), std::strlen("1234.567,16.667,5.000,1.250,3.001,1\n"));
    EXPECT_STREQ(line, "1234.567,16.667,5.000,1.250,3.001,1\n");
    record.screenshot = false;
    formatFrameLine(line, record, 1000000);
    EXPECT_STREQ(line, "1234.567,16.667,5.000,1.250,3.001,0\n");

    // The longest a line can be fits its buffer.
    FrameRecord huge;
    huge.end = huge.frame = huge.flip = huge.composite = huge.limiter = INT64_MAX;
    const std::size_t length = formatFrameLine(line, huge, 1);
    EXPECT_LT(length, frameLineCapacity);
    EXPECT_EQ(line[length - 1], '\n');
    EXPECT_EQ(std::strlen(line), length);

    // As many columns as the header names.
    auto commas = [](const char* text) { return std::count(text, text + std::strlen(text), ','); };
    EXPECT_EQ(commas(frameLogHeader), 5);
    EXPECT_EQ(commas(line), 5);
    EXPECT_STREQ(frameLogHeader, "time_ms,frame_ms,flip_ms,composite_ms,limiter_ms,screenshot\n");

    formatDroppedLine(line, 37);
    EXPECT_STREQ(line, "# 37 frames without a line here: the disk did not keep up\n");
    formatCapLine(line, 1000000);
    EXPECT_STREQ(line, "# the frame log stops here: 1000000 frames, its limit\n");
}

}  // namespace
