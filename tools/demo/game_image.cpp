#include "game_image.h"

#include <windows.h>

#include <cstddef>
#include <cstring>

// The game's address range, owned by this program (see the link options in game_image.h).
__attribute__((section(".game"))) unsigned char gameImage[gameImageEnd - gameImageStart] = {1};

extern "C" {
GameRecord gameRecord;
}

namespace {

// The instructions of the game code, as the processor reads them.
struct [[gnu::packed]] CallRel32 {
    std::uint8_t opcode = 0xE8;
    std::uint32_t displacement = 0;  // from the end of the instruction
};
struct [[gnu::packed]] JumpRel32 {
    std::uint8_t opcode = 0xE9;
    std::uint32_t displacement = 0;
};
struct [[gnu::packed]] JumpIfNotZeroShort {
    std::uint8_t opcode = 0x75;
    std::uint8_t displacement = 0;
};
// cmp [edi+offset], eax
struct [[gnu::packed]] CompareEdiFieldWithEax {
    std::uint8_t opcode = 0x39, modrm = 0x47;
    std::uint8_t offset = 0;
};
// push dword [esp+offset]
struct [[gnu::packed]] PushStackArgument {
    std::uint8_t opcode = 0xFF, modrm = 0x74, sib = 0x24;
    std::uint8_t offset = 0;
};
// call dword [slot]
struct [[gnu::packed]] CallThroughSlot {
    std::uint8_t opcode = 0xFF, modrm = 0x15;
    std::uint32_t slot = 0;
};
// add esp, bytes
struct [[gnu::packed]] AddToStackPointer {
    std::uint8_t opcode = 0x83, modrm = 0xC4;
    std::uint8_t bytes = 0;
};
struct [[gnu::packed]] Return {
    std::uint8_t opcode = 0xC3;
};
// ret bytes: the callee removes its arguments
struct [[gnu::packed]] ReturnRemoving {
    std::uint8_t opcode = 0xC2;
    std::uint16_t bytes = 0;
};

// At 0x5baa39: the two jumps over the game's code at 0x5baa40, both to 0x5baa53.
struct [[gnu::packed]] JumpsOverTheExtensionCode {
    JumpIfNotZeroShort first{.displacement = 0x18};
    CompareEdiFieldWithEax compare{.offset = 0x0C};
    JumpIfNotZeroShort second{.displacement = 0x13};
};

// A cdecl routine of two arguments that passes both on through one call at
// offset 8 and returns that call's result.
struct [[gnu::packed]] PassOnTwoArguments {
    PushStackArgument second{.offset = 8};
    PushStackArgument first{.offset = 8};  // the first one, 4 bytes further up by now
    CallRel32 call;
    AddToStackPointer drop{.bytes = 8};
    Return ret;
};
static_assert(offsetof(PassOnTwoArguments, call) == 8);

// At 0x5bd300: a cdecl routine of one argument that calls the slot at 0x62a67c with it.
struct [[gnu::packed]] CallLoadSlot {
    PushStackArgument argument{.offset = 4};
    CallThroughSlot call{.slot = 0x62a67c};
    AddToStackPointer drop{.bytes = 4};
    Return ret;
};

// At 0x402000: a stdcall routine of CreateFileA's seven arguments that passes
// them on through the executable's import slot.
struct [[gnu::packed]] OpenFileThroughImport {
    PushStackArgument arguments[7] = {{.offset = 28}, {.offset = 28}, {.offset = 28}, {.offset = 28},
                                      {.offset = 28}, {.offset = 28}, {.offset = 28}};
    CallThroughSlot call{.slot = 0x60015c};
    ReturnRemoving ret{.bytes = 28};
};

template <typename Code>
void place(std::uint32_t address, const Code& code)
{
    std::memcpy(gameBytes(address), &code, sizeof code);
}

void placeWord(std::uint32_t address, std::uint32_t value) { std::memcpy(gameBytes(address), &value, sizeof value); }

std::uint32_t addressOf(const void* code) { return std::uint32_t(reinterpret_cast<std::uintptr_t>(code)); }

template <typename Function>
std::uint32_t addressOfFunction(Function* function)
{
    return addressOf(reinterpret_cast<const void*>(function));
}

JumpRel32 jumpTo(std::uint32_t at, std::uint32_t target)
{
    JumpRel32 jump;
    jump.displacement = target - (at + sizeof jump);
    return jump;
}

}  // namespace

// The game routines behind the patched places, in C++: each records its
// arguments and returns its known value.
extern "C" {

std::uint32_t __cdecl recordTextureRoutine(std::uint32_t key, std::uint32_t pixelsRef)
{
    ++gameRecord.textureRoutineCalls;
    gameRecord.textureRoutineArguments[0] = key;
    gameRecord.textureRoutineArguments[1] = pixelsRef;
    return textureRoutineResult;
}

std::uint32_t __cdecl recordKeyRoutine(std::uint32_t keyRef, std::uint32_t extra)
{
    ++gameRecord.keyRoutineCalls;
    gameRecord.keyRoutineArguments[0] = keyRef;
    gameRecord.keyRoutineArguments[1] = extra;
    return keyRoutineResult;
}

std::uint32_t __cdecl recordLoadRoutine(std::uint32_t argument)
{
    ++gameRecord.loadRoutineCalls;
    gameRecord.loadRoutineArgument = argument;
    return loadRoutineResult;
}

void captureAtLoadRoutine();
void captureAtReleaseContinuation();
void runGameCodeWith(std::uint32_t address, const GameRegisters* registers, GameRegisters* after,
                     std::uint32_t first, std::uint32_t second);

std::uint32_t runTarget;
GameRegisters* runAfter;
std::uint32_t runStackAtCall;
std::uint32_t runSavedStack;

}  // extern "C"

// 0x5bd320: stores the registers as the routine finds them (ESP included, as it
// was before pushal), then becomes recordLoadRoutine with the caller's stack.
asm(".text\n"
    ".globl _captureAtLoadRoutine\n"
    ".def _captureAtLoadRoutine; .scl 2; .type 32; .endef\n"
    "_captureAtLoadRoutine:\n"
    "    pushal\n"
    "    movl %esp, %esi\n"
    "    movl $_gameRecord + 32, %edi\n"
    "    movl $8, %ecx\n"
    "    cld\n"
    "    rep movsl\n"
    "    popal\n"
    "    jmp _recordLoadRoutine\n");

// 0x5bd42b: stores the registers as they arrive, counts the arrival and
// returns to whoever called 0x5bd426.
asm(".text\n"
    ".globl _captureAtReleaseContinuation\n"
    ".def _captureAtReleaseContinuation; .scl 2; .type 32; .endef\n"
    "_captureAtReleaseContinuation:\n"
    "    pushal\n"
    "    movl %esp, %esi\n"
    "    movl $_gameRecord + 68, %edi\n"
    "    movl $8, %ecx\n"
    "    cld\n"
    "    rep movsl\n"
    "    popal\n"
    "    incl _gameRecord + 64\n"
    "    ret\n");
static_assert(offsetof(GameRecord, atLoadRoutine) == 32);
static_assert(offsetof(GameRecord, releaseContinuations) == 64);
static_assert(offsetof(GameRecord, atReleaseContinuation) == 68);

// cdecl (address, registers, after, first, second); keeps the caller's EBX,
// ESI, EDI, EBP and ESP whatever the game code does with them.
asm(".text\n"
    ".globl _runGameCodeWith\n"
    ".def _runGameCodeWith; .scl 2; .type 32; .endef\n"
    "_runGameCodeWith:\n"
    "    pushl %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl %esp, _runSavedStack\n"
    "    movl 20(%esp), %eax\n"
    "    movl %eax, _runTarget\n"
    "    movl 28(%esp), %eax\n"
    "    movl %eax, _runAfter\n"
    "    movl 24(%esp), %eax\n"
    "    pushl 36(%esp)\n"  // second
    "    pushl 36(%esp)\n"  // first, now 36 bytes up as well
    "    movl %esp, _runStackAtCall\n"
    "    movl 0(%eax), %edi\n"
    "    movl 4(%eax), %esi\n"
    "    movl 8(%eax), %ebp\n"
    "    movl 16(%eax), %ebx\n"
    "    movl 20(%eax), %edx\n"
    "    movl 24(%eax), %ecx\n"
    "    movl 28(%eax), %eax\n"
    "    call *_runTarget\n"
    "    pushal\n"
    "    movl %esp, %esi\n"
    "    movl _runAfter, %edi\n"
    "    movl $8, %ecx\n"
    "    cld\n"
    "    rep movsl\n"
    "    movl _runSavedStack, %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    ret\n");

bool gameImageInPlace() { return addressOf(gameImage) == gameImageStart; }

std::uint8_t* gameBytes(std::uint32_t address) { return gameImage + (address - gameImageStart); }

std::uint32_t gameWord(std::uint32_t address)
{
    std::uint32_t value;
    std::memcpy(&value, gameBytes(address), sizeof value);
    return value;
}

void layOutGameImage()
{
    DWORD previous;
    VirtualProtect(gameImage, sizeof gameImage, PAGE_EXECUTE_READWRITE, &previous);
    gameRecord = {};

    place(0x5baa39, JumpsOverTheExtensionCode{});

    // The routine holding the call at 0x41d947, which reaches 0x41d4f0
    // (rel32 0xFFFFFBA4); and the one holding the call at 0x41d96a to 0x41d680.
    PassOnTwoArguments checkTexture;
    checkTexture.call.displacement = gameTextureRoutine - (gameCheckTexture + 8 + sizeof(CallRel32));
    place(gameCheckTexture, checkTexture);
    PassOnTwoArguments registerKey;
    registerKey.call.displacement = gameKeyRoutine - (gameRegisterKey + 8 + sizeof(CallRel32));
    place(gameRegisterKey, registerKey);
    place(gameTextureRoutine, jumpTo(gameTextureRoutine, addressOfFunction(&recordTextureRoutine)));
    place(gameKeyRoutine, jumpTo(gameKeyRoutine, addressOfFunction(&recordKeyRoutine)));

    // The Direct3D layer's texture loading: the slot, a caller, the routine.
    placeWord(0x62a67c, gameLoadRoutine);
    place(gameLoadTexture, CallLoadSlot{});
    place(gameLoadRoutine, jumpTo(gameLoadRoutine, addressOfFunction(&captureAtLoadRoutine)));

    // The five-byte jump at 0x5bd426 that simply goes on at 0x5bd42b.
    place(gameReleasePair, jumpTo(gameReleasePair, gameReleaseContinuation));
    place(gameReleaseContinuation, jumpTo(gameReleaseContinuation, addressOfFunction(&captureAtReleaseContinuation)));

    // The executable's import of CreateFileA and a routine that opens files through it.
    placeWord(0x60015c,
              addressOfFunction(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CreateFileA")));
    place(gameOpenFile, OpenFileThroughImport{});

    // Whatever the game has in the 32-bit value at 0x591440: not compared.
    placeWord(0x591440, 0x00000400);

    FlushInstructionCache(GetCurrentProcess(), gameImage, sizeof gameImage);
}

GameRegisters runGameCode(std::uint32_t address, const GameRegisters& registers, std::uint32_t first,
                          std::uint32_t second, std::uint32_t* stackAtCall)
{
    GameRegisters after{};
    runGameCodeWith(address, &registers, &after, first, second);
    if (stackAtCall)
        *stackAtCall = runStackAtCall;
    return after;
}
