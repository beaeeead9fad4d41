// The screenshot writer in-process: each case takes screenshots into a fresh
// current folder from a synthetic back buffer whose rows are longer than its
// pixels, as a locked video surface's often are.
#include "present/screenshot.h"
#include "present/screenshot_convert.h"
#include "present/screenshot_layout.h"
#include "startup/lifecycle.h"
#include "startup/settings.h"

#include "test_folder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Every pixel different, with a top byte that must never reach the file.
std::uint32_t pixelAt(std::uint32_t x, std::uint32_t y) { return 0xA5000000 | (y << 12) | x; }

// A 32-bit surface; each row has `slack` more bytes than its pixels, filled with
// a pattern so that reading them shows in the file.
struct Surface {
    Surface(std::uint32_t w, std::uint32_t h, std::uint32_t slack = 12)
        : width(w), height(h), pitch(std::int32_t(w * 4 + slack)), bytes(std::size_t(pitch) * h, 0x5A)
    {
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x)
                set(x, y, pixelAt(x, y));
    }
    void set(std::uint32_t x, std::uint32_t y, std::uint32_t value)
    {
        std::memcpy(&bytes[std::size_t(y) * pitch + x * 4], &value, 4);
    }
    // One press of PrintScreen: the file is on disk when this returns.
    void shoot() const
    {
        hold();
        release();
    }
    // One frame while PrintScreen is held: handed over to the writer.
    void hold() const { writeScreenshot(bytes.data(), pitch, width, height); }
    static void release()
    {
        endScreenshotBurst();
        waitForScreenshots();
    }
    // The same picture stored bottom-up: the top row last in memory, a negative pitch.
    void shootBottomUp() const
    {
        std::vector<std::uint8_t> flipped(bytes.size());
        for (std::uint32_t y = 0; y < height; ++y)
            std::memcpy(&flipped[std::size_t(height - 1 - y) * pitch], &bytes[std::size_t(y) * pitch], pitch);
        writeScreenshot(&flipped[std::size_t(height - 1) * pitch], -pitch, width, height);
        release();
    }

    std::uint32_t width, height;
    std::int32_t pitch;
    std::vector<std::uint8_t> bytes;
};

std::uint32_t le(const std::string& file, std::size_t offset, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = value << 8 | std::uint8_t(file.at(offset + i));
    return value;
}

class Screenshot : public testing::Test {
protected:
    void SetUp() override { saved = settings; }
    void TearDown() override
    {
        Surface::release();
        freeBuffer();
        screenshotPlatform = savedPlatform;
        settings = saved;
    }

    // gWidth x gHeight with the buffer the attach sequence would give them.
    void useSize(std::int32_t width, std::int32_t height)
    {
        settings.gWidth = width;
        settings.gHeight = height;
        auto bytes = screenshotBufferBytes(width, height);
        allocateBuffer(bytes ? *bytes : 0);
    }
    void allocateBuffer(std::uint32_t bytes, std::uint8_t fill = 0xEE)
    {
        freeBuffer();
        if (!bytes)
            return;
        screenshotBuffer = static_cast<std::uint8_t*>(HeapAlloc(GetProcessHeap(), 0, bytes));
        ASSERT_NE(screenshotBuffer, nullptr);
        std::memset(screenshotBuffer, fill, bytes);
        screenshotBufferSize = bytes;
    }
    // Every buffer, as at a FreeLibrary: the next case starts as after attach.
    static void freeBuffer() { freeScreenshotBuffers(); }

    // The names in the folder, for cases that must write nothing.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        WIN32_FIND_DATAA entry;
        HANDLE search = FindFirstFileA((folder.path() + "\\*").c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE)
            return names;
        do {
            if (std::strcmp(entry.cFileName, ".") && std::strcmp(entry.cFileName, ".."))
                names.push_back(entry.cFileName);
        } while (FindNextFileA(search, &entry));
        FindClose(search);
        return names;
    }

    TestFolder folder;
    CurrentDirectory inFolder{folder.path()};
    Settings saved;
    ScreenshotPlatform savedPlatform = screenshotPlatform;
};

TEST_F(Screenshot, HeadersDescribeAnUncompressed24BitBottomUpPicture)
{
    useSize(1366, 768);
    Surface(1366, 768).shoot();
    std::string file = folder.read("screenshot1.bmp");
    ASSERT_EQ(file.size(), 3148854u);

    struct { const char* field; std::size_t offset, size; std::uint32_t value; } fields[] = {
        {"bfType", 0, 2, 0x4D42},       {"bfSize", 2, 4, 3148854},    {"bfReserved1", 6, 2, 0},
        {"bfReserved2", 8, 2, 0},       {"bfOffBits", 10, 4, 54},     {"biSize", 14, 4, 40},
        {"biWidth", 18, 4, 1366},       {"biHeight", 22, 4, 768},     {"biPlanes", 26, 2, 1},
        {"biBitCount", 28, 2, 24},      {"biCompression", 30, 4, 0},  {"biSizeImage", 34, 4, 0},
        {"biXPelsPerMeter", 38, 4, 0},  {"biYPelsPerMeter", 42, 4, 0}, {"biClrUsed", 46, 4, 0},
        {"biClrImportant", 50, 4, 0},
    };
    for (auto f : fields)
        EXPECT_EQ(le(file, f.offset, f.size), f.value) << f.field;
    EXPECT_EQ(file.substr(0, 2), "BM");
}

TEST_F(Screenshot, StoresBlueGreenRedWithoutTheTopByte)
{
    useSize(2, 2);
    Surface surface(2, 2);
    surface.set(0, 0, 0xAA112233);
    surface.set(1, 0, 0xAA445566);
    surface.set(0, 1, 0xFF778899);
    surface.set(1, 1, 0x00ABCDEF);
    surface.shoot();

    const std::uint8_t rows[] = {
        0x99, 0x88, 0x77, 0xEF, 0xCD, 0xAB, 0, 0,  // the bottom screen row first
        0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0, 0,
    };
    EXPECT_EQ(folder.read("screenshot1.bmp").substr(54),
              std::string(reinterpret_cast<const char*>(rows), sizeof rows));
}

struct RowCase {
    std::int32_t width, height;
    std::uint32_t surfaceWidth, surfaceHeight;  // the locked surface may be larger than the picture
    std::uint32_t rowBytes;
};

const RowCase rowCases[] = {
    {1366, 768, 1366, 768, 4100},  // 4098 pixel bytes and 2 zero bytes
    {800, 600, 800, 600, 2400},    // no padding
    {800, 600, 1024, 768, 2400},   // only gWidth x gHeight of a larger surface
    {5, 3, 5, 3, 16},              // 1 zero byte
    {1, 1, 1, 1, 4},               // 3 zero bytes
};

void expectPicture(const std::string& file, const RowCase& c)
{
    ASSERT_EQ(file.size(), 54 + std::size_t(c.height) * c.rowBytes);
    std::uint32_t pixelBytes = std::uint32_t(c.width) * 3;
    for (std::int32_t row = 0; row < c.height; ++row) {
        std::uint32_t y = std::uint32_t(c.height - 1 - row);  // bottom-up
        std::size_t start = 54 + std::size_t(row) * c.rowBytes;
        for (std::uint32_t x = 0; x < std::uint32_t(c.width); ++x)
            ASSERT_EQ(le(file, start + x * 3, 3), pixelAt(x, y) & 0xFFFFFF) << "x " << x << " y " << y;
        for (std::uint32_t i = pixelBytes; i < c.rowBytes; ++i)
            ASSERT_EQ(file[start + i], 0) << "padding of row " << row;
    }
}

TEST_F(Screenshot, RowsRunBottomUpPaddedToFourBytes)
{
    for (const RowCase& c : rowCases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " of " +
                     std::to_string(c.surfaceWidth) + "x" + std::to_string(c.surfaceHeight));
        TestFolder caseFolder;
        CurrentDirectory inCaseFolder(caseFolder.path());
        useSize(c.width, c.height);
        Surface(c.surfaceWidth, c.surfaceHeight).shoot();
        std::string file = caseFolder.read("screenshot1.bmp");
        EXPECT_EQ(le(file, 2, 4), file.size());
        expectPicture(file, c);
    }
}

TEST_F(Screenshot, ReadsABottomUpSurfaceThroughItsNegativePitch)
{
    useSize(5, 3);
    Surface(5, 3).shootBottomUp();
    expectPicture(folder.read("screenshot1.bmp"), rowCases[3]);
}

TEST_F(Screenshot, NeedsNoSpareBytesAndWritesNothingPastTheBuffer)
{
    useSize(5, 3);
    allocateBuffer(3 * 16 + 64, 0xEE);
    screenshotBufferSize = 3 * 16;  // exactly the pixel rows
    Surface(5, 3).shoot();
    expectPicture(folder.read("screenshot1.bmp"), rowCases[3]);
    for (std::uint32_t i = 3 * 16; i < 3 * 16 + 64; ++i)
        ASSERT_EQ(screenshotBuffer[i], 0xEE) << "byte " << i;
}

TEST_F(Screenshot, TakesTheFirstFreeNumberCountingFromOne)
{
    useSize(4, 2);
    Surface surface(4, 2);
    surface.shoot();
    EXPECT_TRUE(folder.exists("screenshot1.bmp"));
    EXPECT_FALSE(folder.exists("screenshot2.bmp"));
    surface.shoot();
    surface.shoot();
    EXPECT_TRUE(folder.exists("screenshot2.bmp"));
    EXPECT_TRUE(folder.exists("screenshot3.bmp"));

    // A deleted screenshot's number is given out again first.
    ASSERT_TRUE(DeleteFileA(folder.file("screenshot2.bmp").c_str()));
    folder.write("screenshot1.bmp", "kept");
    surface.shoot();
    EXPECT_EQ(folder.read("screenshot2.bmp").size(), 54u + 2 * 12);
    EXPECT_EQ(folder.read("screenshot1.bmp"), "kept");
    EXPECT_FALSE(folder.exists("screenshot4.bmp"));
    surface.shoot();
    EXPECT_TRUE(folder.exists("screenshot4.bmp"));
}

TEST_F(Screenshot, AFolderTakesTheName)
{
    ASSERT_TRUE(CreateDirectoryA(folder.file("screenshot1.bmp").c_str(), nullptr));
    useSize(4, 2);
    Surface(4, 2).shoot();
    EXPECT_TRUE(GetFileAttributesA(folder.file("screenshot1.bmp").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(folder.read("screenshot2.bmp").size(), 54u + 2 * 12);
}

TEST_F(Screenshot, AnUnwritableFolderGetsNothing)
{
    // Under Wine, Linux's /sys on the Z: drive: a folder where even an
    // administrator can create no file, like a game installed read-only.
    const char unwritable[] = "Z:\\sys";
    DWORD attributes = GetFileAttributesA(unwritable);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        GTEST_SKIP() << "no " << unwritable;
    CurrentDirectory inUnwritable(unwritable);
    useSize(4, 2);
    Surface(4, 2).shoot();
    EXPECT_EQ(GetFileAttributesA(".\\screenshot1.bmp"), INVALID_FILE_ATTRIBUTES);
}

struct Refusal {
    const char* why;
    std::int32_t gWidth, gHeight;
    std::uint32_t bufferBytes;  // 0: no buffer
    std::int32_t pitch;
    std::uint32_t surfaceWidth, surfaceHeight;
};

// The surface is always 64 x 32 with rows of 272 bytes (a 64 x 32 picture
// needs 32 x 192 bytes of buffer); what it and the settings are said to be varies.
const Refusal refusals[] = {
    {"no buffer", 64, 32, 0, 272, 64, 32},
    {"buffer one byte short", 64, 32, 32 * 192 - 1, 272, 64, 32},
    {"gWidth 0", 0, 32, 32 * 192, 272, 64, 32},
    {"gHeight 0", 64, 0, 32 * 192, 272, 64, 32},
    {"gWidth negative", -64, 32, 32 * 192, 272, 64, 32},
    {"gHeight negative", 64, -32, 32 * 192, 272, 64, 32},
    {"surface one pixel narrower", 64, 32, 32 * 192, 272, 63, 32},
    {"surface one row shorter", 64, 32, 32 * 192, 272, 64, 31},
    {"pitch shorter than a row", 64, 32, 32 * 192, 255, 64, 32},
    {"negative pitch shorter than a row", 64, 32, 32 * 192, -255, 64, 32},
    {"rows more than 2 GB apart", 64, 32, 32 * 192, INT_MIN, 64, 32},
    // 65536 x 65536 needs 3 x 2^32 bytes, which is 0 in 32-bit arithmetic.
    {"size that wraps in 32 bits", 65536, 65536, 32 * 192, 65536 * 4, 65536, 65536},
    {"largest sizes", INT_MAX, INT_MAX, 32 * 192, INT_MAX, 0xFFFFFFFF, 0xFFFFFFFF},
};

TEST_F(Screenshot, WritesNoFileWhenThePictureWouldNotFit)
{
    Surface surface(64, 32, 16);
    ASSERT_EQ(surface.pitch, 272);
    for (const Refusal& r : refusals) {
        settings.gWidth = r.gWidth;
        settings.gHeight = r.gHeight;
        allocateBuffer(r.bufferBytes);
        // A bottom-up surface starts at its last row in memory.
        const std::uint8_t* top = surface.bytes.data() + (r.pitch < 0 ? std::size_t(31) * 272 : 0);
        writeScreenshot(top, r.pitch, r.surfaceWidth, r.surfaceHeight);
        Surface::release();
        EXPECT_TRUE(entries().empty()) << r.why;
    }
}

TEST_F(Screenshot, WritesNoFileFromANullSurface)
{
    useSize(64, 32);
    writeScreenshot(nullptr, 272, 64, 32);
    Surface::release();
    EXPECT_TRUE(entries().empty());
}

// The file the plain conversion gives for the surface: headers, then the rows.
std::string plainFile(const Surface& surface)
{
    std::uint8_t header[bmpHeaderBytes];
    fillScreenshotHeaders(header, settings.gWidth, settings.gHeight);
    std::vector<std::uint8_t> image(*screenshotImageBytes(settings.gWidth, settings.gHeight));
    convertScreenshot(image.data(), surface.bytes.data(), surface.pitch, settings.gWidth, settings.gHeight);
    return std::string(reinterpret_cast<const char*>(header), sizeof header) +
           std::string(reinterpret_cast<const char*>(image.data()), image.size());
}

// A different picture for each frame, so that a buffer handed out twice shows.
Surface frameSurface(std::uint32_t width, std::uint32_t height, std::uint32_t frame)
{
    Surface surface(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        surface.set(frame % width, y, 0x00FF0000 | frame << 8 | y);
    return surface;
}

TEST_F(Screenshot, TenFramesHeldWriteTenCompleteFilesInOrder)
{
    useSize(1366, 768);
    std::vector<Surface> frames;
    for (std::uint32_t frame = 0; frame < 10; ++frame)
        frames.push_back(frameSurface(1366, 768, frame));
    for (const Surface& frame : frames)
        frame.hold();
    Surface::release();
    for (std::uint32_t n = 1; n <= 10; ++n) {
        std::string name = "screenshot";
        name += std::to_string(n);
        name += ".bmp";
        EXPECT_TRUE(folder.read(name) == plainFile(frames[n - 1])) << name << " is not the plain conversion of its frame";
    }
    EXPECT_EQ(entries().size(), 10u) << "a partial file was left behind";
}

TEST_F(Screenshot, WithAThousandFilesTheGapIsFoundAndThenTheNextNumber)
{
    for (int n = 1; n <= 1000; ++n)
        if (n != 437)
            folder.write("screenshot" + std::to_string(n) + ".bmp", "x");
    folder.write("screenshot0437.bmp", "not number 437");
    folder.write("SCREENSHOT1001.BMP", "taken whatever its case");
    ASSERT_TRUE(CreateDirectoryA(folder.file("screenshot1002.bmp").c_str(), nullptr));
    folder.write("screenshot1003.bmp.txt", "not a screenshot");
    useSize(4, 2);
    Surface surface(4, 2);
    surface.hold();
    surface.hold();
    Surface::release();
    EXPECT_EQ(folder.read("screenshot437.bmp"), plainFile(surface));
    EXPECT_EQ(folder.read("screenshot1003.bmp"), plainFile(surface));
    EXPECT_EQ(folder.read("screenshot0437.bmp"), "not number 437");
}

TEST_F(Screenshot, WhileHeldTheFolderIsListedOnceAndANewPressListsItAgain)
{
    useSize(4, 2);
    Surface surface(4, 2);
    for (int n = 0; n < 3; ++n)
        surface.hold();
    waitForScreenshots();
    // Deleted during the hold: the writer counts on from what it listed...
    ASSERT_TRUE(DeleteFileA(folder.file("screenshot1.bmp").c_str()));
    surface.hold();
    waitForScreenshots();
    EXPECT_TRUE(folder.exists("screenshot4.bmp"));
    EXPECT_FALSE(folder.exists("screenshot1.bmp"));
    // ...and the next press fills the gap.
    Surface::release();
    surface.shoot();
    EXPECT_TRUE(folder.exists("screenshot1.bmp"));
    EXPECT_FALSE(folder.exists("screenshot5.bmp"));
}

TEST_F(Screenshot, ANameTakenSinceTheListingIsPassedOver)
{
    useSize(4, 2);
    Surface surface(4, 2);
    surface.hold();
    waitForScreenshots();
    folder.write("screenshot2.bmp", "someone else's");
    ASSERT_TRUE(CreateDirectoryA(folder.file("screenshot3.bmp").c_str(), nullptr));
    surface.hold();
    Surface::release();
    EXPECT_EQ(folder.read("screenshot2.bmp"), "someone else's");
    EXPECT_TRUE(GetFileAttributesA(folder.file("screenshot3.bmp").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(folder.read("screenshot4.bmp"), plainFile(surface));
}

TEST_F(Screenshot, AScreenshotGoesToTheFolderCurrentWhenItWasTaken)
{
    useSize(1366, 768);
    Surface surface(1366, 768);
    TestFolder other;
    surface.hold();
    {
        CurrentDirectory inOther(other.path());  // before the writer is done with it
        Surface::release();
    }
    EXPECT_EQ(folder.read("screenshot1.bmp"), plainFile(surface));
    EXPECT_FALSE(other.exists("screenshot1.bmp"));
}

TEST_F(Screenshot, TheOtherBuffersComeWithTheFirstScreenshot)
{
    useSize(1366, 768);  // as the attach sequence leaves it: the first buffer only
    EXPECT_EQ(screenshotBuffersHeld(), 1);
    Surface surface(1366, 768);
    surface.shoot();
    EXPECT_EQ(screenshotBuffersHeld(), 3);
    surface.shoot();
    EXPECT_EQ(screenshotBuffersHeld(), 3) << "allocated once";
}

std::string screenshotName(std::uint32_t n)
{
    std::string name = "screenshot";
    name.append(std::to_string(n)).append(".bmp");
    return name;
}

// Stands for a process whose 2 GB are nearly used up by the game's textures:
// HeapAlloc of a full frame fails.
LPVOID WINAPI noMemory(HANDLE, DWORD, SIZE_T) { return nullptr; }

TEST_F(Screenshot, WithoutMemoryForTheOtherBuffersOneServesAlone)
{
    screenshotPlatform.heapAlloc = noMemory;
    useSize(64, 32);
    std::vector<Surface> frames;
    for (std::uint32_t frame = 0; frame < 6; ++frame)
        frames.push_back(frameSurface(64, 32, frame));
    for (const Surface& frame : frames)
        frame.hold();
    Surface::release();
    EXPECT_EQ(screenshotBuffersHeld(), 1);
    for (std::uint32_t n = 1; n <= 6; ++n)
        EXPECT_TRUE(folder.read(screenshotName(n)) == plainFile(frames[n - 1])) << n;
}

// Stands for Windows with a virus scanner or the search indexer: either opens
// every file the moment it is closed, without sharing deletion, and while it
// reads, MoveFileEx of that file fails with ERROR_SHARING_VIOLATION (some
// scanners' filter drivers answer ERROR_ACCESS_DENIED instead). After
// `failures` refusals it lets go and the rename goes through.
struct Scanner {
    DWORD error = ERROR_SHARING_VIOLATION;
    int failures = 0;  // INT_MAX: it never lets go
    int attempts = 0;
    bool fileKeptWhileRefused = true;  // the partial file was there at every refusal
    std::vector<DWORD> waits;
} scanner;

BOOL WINAPI scannedMove(LPCSTR from, LPCSTR to, DWORD flags)
{
    ++scanner.attempts;
    if (scanner.attempts > scanner.failures)
        return MoveFileExA(from, to, flags);
    scanner.fileKeptWhileRefused = scanner.fileKeptWhileRefused && GetFileAttributesA(from) != INVALID_FILE_ATTRIBUTES;
    SetLastError(scanner.error);
    return FALSE;
}

void WINAPI recordedWait(DWORD milliseconds) { scanner.waits.push_back(milliseconds); }

struct RenameCase {
    const char* why;
    DWORD error;
    int failures;
    bool written;
    int attempts;
};

const RenameCase renameCases[] = {
    {"a scanner reading the file for a moment", ERROR_SHARING_VIOLATION, 3, true, 4},
    {"a filter driver refusing for a moment", ERROR_ACCESS_DENIED, 2, true, 3},
    {"a scanner letting go at the last try", ERROR_SHARING_VIOLATION, 7, true, 8},
    {"a scanner that never lets go", ERROR_SHARING_VIOLATION, INT_MAX, false, 8},
    {"a folder that refuses the rename outright", ERROR_WRITE_PROTECT, INT_MAX, false, 1},
};

TEST_F(Screenshot, ARenameRefusedWhileTheFileIsHeldIsTriedAgain)
{
    screenshotPlatform.moveFile = scannedMove;
    screenshotPlatform.sleep = recordedWait;
    for (const RenameCase& c : renameCases) {
        SCOPED_TRACE(c.why);
        TestFolder caseFolder;
        CurrentDirectory inCaseFolder(caseFolder.path());
        scanner = Scanner{};
        scanner.error = c.error;
        scanner.failures = c.failures;
        useSize(4, 2);
        Surface surface(4, 2);
        surface.shoot();
        EXPECT_EQ(scanner.attempts, c.attempts);
        EXPECT_EQ(scanner.waits.size(), std::size_t(c.attempts - 1)) << "a wait before each new try";
        EXPECT_TRUE(scanner.fileKeptWhileRefused) << "the complete picture was deleted while a retry could succeed";
        if (c.written)
            EXPECT_EQ(caseFolder.read("screenshot1.bmp"), plainFile(surface));
        else
            EXPECT_FALSE(caseFolder.exists("screenshot1.bmp"));
        // Given up or named: either way nothing is left under the partial name.
        std::string partial = "~screenshot.";
        partial.append(std::to_string(GetCurrentProcessId())).append(".tmp");
        EXPECT_FALSE(caseFolder.exists(partial));
    }
}

// Calls function() with the stack `offset` bytes past a 16-byte boundary
// before the call, as the game's own code (built for 4-byte alignment) may
// call Flip; GCC's code expects 0 there.
extern "C" void callWithStackOffset(void (*function)(), std::uint32_t offset);
asm(".text\n"
    ".globl _callWithStackOffset\n"
    "_callWithStackOffset:\n"
    "    push %ebp\n"
    "    mov %esp, %ebp\n"
    "    mov 8(%ebp), %eax\n"
    "    and $-16, %esp\n"
    "    sub 12(%ebp), %esp\n"
    "    call *%eax\n"
    "    mov %ebp, %esp\n"
    "    pop %ebp\n"
    "    ret\n");

const Surface* shotFromTheGame;
void shootThroughTheGame() { shotFromTheGame->hold(); }

TEST_F(Screenshot, TheGamesStackNeedNotBeAligned)
{
    if (!screenshotConversionUsesSse2())
        GTEST_SKIP() << "no SSE2 on this processor";
    useSize(1366, 768);
    Surface surface(1366, 768);
    shotFromTheGame = &surface;
    for (std::uint32_t offset : {4u, 8u, 12u})
        callWithStackOffset(shootThroughTheGame, offset);
    Surface::release();
    for (std::uint32_t n = 1; n <= 3; ++n)
        EXPECT_TRUE(folder.read(screenshotName(n)) == plainFile(surface)) << n;
}

// A surface of rows exactly width x 4 bytes apart, with no access allowed to
// the page after its last byte nor to the page before its first: a read past
// any row's pixels at either end of the surface faults.
class GuardedSurface {
public:
    GuardedSurface(std::uint32_t width, std::uint32_t height, bool atEnd)
    {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const std::size_t page = system.dwPageSize, bytes = std::size_t(width) * 4 * height;
        const std::size_t body = (bytes + page - 1) / page * page;
        base_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, body + 2 * page, MEM_RESERVE, PAGE_NOACCESS));
        if (!base_ || !VirtualAlloc(base_ + page, body, MEM_COMMIT, PAGE_READWRITE))
            return;
        pixels = atEnd ? base_ + page + body - bytes : base_ + page;
        for (std::size_t i = 0; i < bytes; ++i)
            pixels[i] = std::uint8_t(i * 7 + 3);
    }
    ~GuardedSurface()
    {
        if (base_)
            VirtualFree(base_, 0, MEM_RELEASE);
    }
    std::uint8_t* pixels = nullptr;

private:
    std::uint8_t* base_ = nullptr;
};

TEST_F(Screenshot, TheFastConversionReadsNoByteOutsideTheRows)
{
    for (std::int32_t width : {1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 17, 21, 22, 33, 1366}) {
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE("width " + std::to_string(width) + (bottomUp ? " bottom-up" : ""));
            const std::int32_t height = 3, pitch = width * 4;
            std::vector<std::uint8_t> plain(*screenshotImageBytes(width, height));
            std::vector<std::uint8_t> fast(plain.size());
            for (bool atEnd : {true, false}) {
                GuardedSurface surface(std::uint32_t(width), height, atEnd);
                ASSERT_NE(surface.pixels, nullptr);
                const std::uint8_t* top = bottomUp ? surface.pixels + std::size_t(height - 1) * pitch : surface.pixels;
                convertScreenshot(plain.data(), top, bottomUp ? -pitch : pitch, width, height);
                convertScreenshotFast(fast.data(), top, bottomUp ? -pitch : pitch, width, height);
                EXPECT_TRUE(fast == plain);
            }
        }
    }
}

}  // namespace
