// PNG and JPEG replacements, decoded by the system's Windows Imaging
// Component (windowscodecs, in every Windows since Vista and in Wine), which
// is reached through COM alone: no library beyond the system's is imported.
// The file's own header gives the size first, so an image beyond the size
// rules is refused before the decoder allocates anything for it.
#include "textures/formats/formats.h"

#include "textures/formats/load_support.h"
#include "textures/formats/png_jpeg.h"

#include <wincodec.h>

#include <cstring>
#include <new>

namespace {

// One COM reference, released on every way out.
template <class Interface>
class ComRef {
public:
    ComRef() = default;
    ~ComRef()
    {
        if (object_)
            reinterpret_cast<IUnknown*>(object_)->lpVtbl->Release(reinterpret_cast<IUnknown*>(object_));
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    Interface** out() { return &object_; }
    Interface* get() const { return object_; }

private:
    Interface* object_ = nullptr;
};

// The whole file, read at once: the decoder works from this memory, never
// from the file itself.
class EncodedFile {
public:
    ~EncodedFile() { delete[] bytes_; }
    EncodedFile() = default;
    EncodedFile(const EncodedFile&) = delete;
    EncodedFile& operator=(const EncodedFile&) = delete;

    // False when there is no such file; otherwise the report says why it
    // could not be read, if it could not.
    bool open(const char* basePath, const char* extension, LoadReport& report)
    {
        char path[MAX_PATH];
        const std::size_t base = std::strlen(basePath), tail = std::strlen(extension);
        if (base + tail >= sizeof path)
            return false;
        std::memcpy(path, basePath, base);
        std::memcpy(path + base, extension, tail + 1);
        HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return false;
        report.found = true;
        readAll(file, report);
        CloseHandle(file);
        return true;
    }

    bool read() const { return bytes_ != nullptr; }
    const std::uint8_t* bytes() const { return bytes_; }
    std::uint32_t size() const { return size_; }

private:
    void readAll(HANDLE file, LoadReport& report)
    {
        DWORD high = 0;
        const DWORD low = GetFileSize(file, &high);
        if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
            refuse(report, "the system could not tell the file's length");
            return;
        }
        if (high || low > maxEncodedImageBytes) {
            refuse(report, "a file of over %u MB is not read", unsigned(maxEncodedImageBytes >> 20));
            return;
        }
        bytes_ = new (std::nothrow) std::uint8_t[low ? low : 1];
        if (!bytes_) {
            refuse(report, "out of memory reading the file");
            return;
        }
        DWORD got = 0;
        if (low && (!ReadFile(file, bytes_, low, &got, nullptr) || got != low)) {
            delete[] bytes_;
            bytes_ = nullptr;
            refuse(report, "the system could not read the file");
            return;
        }
        size_ = low;
    }

    std::uint8_t* bytes_ = nullptr;
    std::uint32_t size_ = 0;
};

struct Codec {
    const char* name;       // in the report
    const char* extension;
    const char* sizeHeader;  // what gives the size, for a refusal
    StillImageHeader (*readHeader)(const std::uint8_t* bytes, std::size_t size);
};

constexpr Codec png{"PNG", ".png", "IHDR header", readPngHeader};
constexpr Codec jpeg{"JPEG", ".jpg", "frame header (SOF)", readJpegHeader};

// COM on this thread, for the span of one load: the game's thread has it
// already (AVIFile initialises it); where it has not, it is initialised here
// and uninitialised again, and only then.
class ComOnThisThread {
public:
    ComOnThisThread()
    {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        initialisedHere_ = result == S_OK || result == S_FALSE;
    }
    ~ComOnThisThread()
    {
        if (initialisedHere_)
            CoUninitialize();
    }
    ComOnThisThread(const ComOnThisThread&) = delete;
    ComOnThisThread& operator=(const ComOnThisThread&) = delete;

private:
    bool initialisedHere_;
};

struct Converted {
    IWICFormatConverter* converter;
    std::uint32_t width, height;
    HRESULT result;
};

bool copyConverted(void* context, std::uint8_t* texels, std::int32_t pitch)
{
    auto* converted = static_cast<Converted*>(context);
    const UINT rowBytes = converted->width * 4;
    if (pitch > 0) {
        const UINT bytes = UINT(std::uint64_t(pitch) * (converted->height - 1) + rowBytes);
        converted->result = IWICFormatConverter_CopyPixels(converted->converter, nullptr, UINT(pitch), bytes, texels);
        return SUCCEEDED(converted->result);
    }
    // Rows bottom-up in memory: the converter writes top-down, so a row at a time.
    for (UINT y = 0; y < converted->height; ++y) {
        const WICRect row{0, INT(y), INT(converted->width), 1};
        converted->result = IWICFormatConverter_CopyPixels(converted->converter, &row, rowBytes, rowBytes,
                                                           texels + std::ptrdiff_t(y) * pitch);
        if (FAILED(converted->result))
            return false;
    }
    return true;
}

bool loadThroughWic(const Codec& codec, const char* basePath, ReplacementTexture& record, LoadReport& report)
{
    EncodedFile file;
    if (!file.open(basePath, codec.extension, report))
        return false;
    if (!file.read())
        return false;  // the report says why

    const StillImageHeader header = codec.readHeader(file.bytes(), file.size());
    switch (header.status) {
    case StillImageHeader::accepted:
        break;
    case StillImageHeader::notThisFormat:
        return refuse(report, "not a %s file (no %s signature at its start)", codec.name, codec.name);
    case StillImageHeader::noSize:
        return refuse(report, "truncated or damaged: no complete %s", codec.sizeHeader);
    case StillImageHeader::sizeRefused:
        describeRefusal(image_detail::sideRefusal(header.width, header.height), report.text, sizeof report.text);
        return false;
    }
    // The decoder holds the whole image before a texel is copied.
    if (!withinBudget(stillImageBytes(header.width, header.height), report))
        return false;

    ComOnThisThread com;
    ComRef<IWICImagingFactory> factory;
    HRESULT result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IWICImagingFactory, reinterpret_cast<void**>(factory.out()));
    if (FAILED(result))
        return refuse(report, "the system has no imaging component to decode %s (%08lx)", codec.name, result);
    ComRef<IWICStream> stream;
    if (FAILED(result = IWICImagingFactory_CreateStream(factory.get(), stream.out())) ||
        FAILED(result = IWICStream_InitializeFromMemory(stream.get(), const_cast<BYTE*>(file.bytes()), file.size())))
        return refuse(report, "the system could not read the %s from memory (%08lx)", codec.name, result);
    ComRef<IWICBitmapDecoder> decoder;
    if (FAILED(result = IWICImagingFactory_CreateDecoderFromStream(factory.get(),
                                                                   reinterpret_cast<IStream*>(stream.get()), nullptr,
                                                                   WICDecodeMetadataCacheOnDemand, decoder.out())))
        return refuse(report, "the system could not decode the %s (%08lx)", codec.name, result);
    ComRef<IWICBitmapFrameDecode> frame;
    UINT width = 0, height = 0;
    if (FAILED(result = IWICBitmapDecoder_GetFrame(decoder.get(), 0, frame.out())) ||
        FAILED(result = IWICBitmapFrameDecode_GetSize(frame.get(), &width, &height)))
        return refuse(report, "the system could not decode the %s's image (%08lx)", codec.name, result);
    // The decoder's size is the one its pixels have; it must be the size checked.
    if (width != header.width || height != header.height)
        return refuse(report, "the decoder reads %ux%u, the header says %ux%u", width, height, header.width,
                      header.height);
    ComRef<IWICFormatConverter> converter;
    if (FAILED(result = IWICImagingFactory_CreateFormatConverter(factory.get(), converter.out())) ||
        FAILED(result = IWICFormatConverter_Initialize(converter.get(),
                                                       reinterpret_cast<IWICBitmapSource*>(frame.get()),
                                                       GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                                       0.0, WICBitmapPaletteTypeCustom)))
        return refuse(report, "the system could not convert the %s to 32 bits (%08lx)", codec.name, result);

    Converted converted{converter.get(), width, height, S_OK};
    switch (makeStillTexture(width, height, record, copyConverted, &converted, report)) {
    case StillTexture::made:
        break;
    case StillTexture::unwritable:
        return false;  // the report says why
    case StillTexture::noSurface:
        return refuse(report, "the system could not make a %ux%u texture", width, height);
    case StillTexture::notFilled:
        return refuse(report, "the system could not decode the %s's pixels (%08lx)", codec.name, converted.result);
    }
    describe(report, "%s, %ux%u", codec.name, width, height);
    return true;
}

}  // namespace

bool loadPng(const char* basePath, ReplacementTexture& record, LoadReport& report)
{
    return loadThroughWic(png, basePath, record, report);
}

bool loadJpg(const char* basePath, ReplacementTexture& record, LoadReport& report)
{
    return loadThroughWic(jpeg, basePath, record, report);
}
