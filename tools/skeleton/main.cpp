// morva-skeleton: the start of a texture pack, made from the game's own
// images. For every PCX, GIF and BMP image in a folder or a ZIP archive (the
// game's .crf files are ZIP archives) it writes a marked stand-in of the same
// size and file kind at the image's own place under the output folder, and
// the original as a PNG under res\morva\ named by the marker, ready to edit.
//
// What an archive names is never trusted: only a plain relative path becomes a
// file, every file is created new under the output folder (which must be new
// or empty, so no link in it can lead elsewhere), and its full path is checked
// to lie there before it is created.
#include "marker_image.h"
#include "pack_rules.h"
#include "pcx_reader.h"
#include "zip_directory.h"
#include "textures/marker.h"

#include <windows.h>

#include <shellapi.h>
#include <wincodec.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const char usage[] =
    "usage: morva-skeleton SOURCE OUTDIR\n"
    "\n"
    "Starts a texture pack from the game's own images. SOURCE is a folder or a\n"
    "ZIP archive (such as one of the game's .crf files); in a folder, .crf and\n"
    ".zip files are read as the folders of their names (fam.crf as fam\\), and\n"
    "its res\\morva\\ (the texture folder) is left out.\n"
    "For every PCX, GIF and BMP image in it, at any depth, it writes:\n"
    "\n"
    "  OUTDIR\\<the image's path>      a stand-in of the same size and file kind\n"
    "                                 (8-bit, palettised) whose pixels carry the\n"
    "                                 marker asking for the replacement\n"
    "  OUTDIR\\res\\morva\\<marker>.png  the original picture, to edit or to replace\n"
    "                                 with a larger one (any format the library\n"
    "                                 loads: .png, .jpg, .tga, .bmp, .dds, .avi)\n"
    "  OUTDIR\\morva-skeleton.csv      marker,path,width,height for every image\n"
    "\n"
    "Marker names come from the paths: city_brick for fam\\city\\brick.pcx.\n"
    "OUTDIR must be new or empty. Damaged archives and images, and entries whose\n"
    "names would lead outside OUTDIR, are reported and skipped.\n"
    "\n"
    "Exit status: 0 every image written, 1 something reported and skipped (or\n"
    "no image found), 2 bad arguments or OUTDIR unusable.\n";

// 1 << 30 is 1,073,741,824 bytes, which also fits the 32-bit count that readWhole passes to
// ReadFile in a single call.
constexpr std::size_t largestSourceFile = std::size_t(1) << 30;  // an archive read whole
// 64 << 20 is 67,108,864 bytes. entryBytes holds an archive entry's declared size against it
// before any memory is taken; a loose image file meets only the larger limit above, in readWhole.
constexpr std::size_t largestImageFile = std::size_t(64) << 20;  // one image, inflated
constexpr char manifestName[] = "morva-skeleton.csv";
// Finder compares this directly with a lower-cased folder path that ends in '/', so it has to stay
// in lower case, with forward slashes and the final one.
constexpr char pictureFolder[] = "res/morva/";

// Converts in two calls, the first to learn the length and the second to fill. Lengths are passed
// explicitly, so no terminating zero is counted or stored. Text that cannot be converted gives an
// empty string.
std::wstring wide(const std::string& text, UINT codePage = CP_UTF8)
{
    // The conversion call reports a length of zero as an error, so empty text is answered here
    // without it.
    if (text.empty())
        return {};
    const int length = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring out(std::size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), out.data(), length);
    return out;
}

// The reverse of wide, with the same two calls. Paths stay in UTF-8 within the lists and reports
// and become UTF-16 only where a Windows call needs them.
std::string utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), length, nullptr, nullptr);
    return out;
}

// A relative path as Windows shows it.
std::string shown(std::string path)
{
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// An ordinal comparison without regard to case, as Windows compares file names. It does not
// resolve "..", relative parts or a trailing '\', so callers bring both sides through fullPath
// first.
bool sameFolder(const std::wstring& a, const std::wstring& b)
{
    return CompareStringOrdinal(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// The separator after the folder's name must be there too, or a sibling would pass: with the
// folder C:\out (6 characters), C:\output\a.pcx has the same first 6, but its next one is 'p' and
// not '\'. At least one character must follow the separator.
bool startsWithFolder(const std::wstring& path, const std::wstring& folder)
{
    return path.size() > folder.size() + 1 && sameFolder(path.substr(0, folder.size()), folder) &&
           path[folder.size()] == L'\\';
}

// Makes a path absolute and resolves its "." and ".." parts by text alone; the file need not
// exist. An empty result means failure, which the callers test for or which fails their
// comparison.
std::wstring fullPath(const std::wstring& path)
{
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return {};
    // The sizing call counts the terminating zero and the filling call does not: for C:\out they
    // return 7 and 6. A second result that is not below the first means the path did not fit, and
    // the string is emptied.
    std::wstring out(length, L'\0');
    const DWORD written = GetFullPathNameW(path.c_str(), length, out.data(), nullptr);
    out.resize(written < length ? written : 0);
    while (out.size() > 3 && (out.back() == L'\\' || out.back() == L'/'))
        out.pop_back();
    return out;
}

// Reads a file in one piece and replaces what `bytes` held. False comes with a reason in
// `problem`, worded to follow the file's name in a report.
bool readWhole(const std::wstring& path, std::vector<std::uint8_t>& bytes, std::string& problem)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        problem = "cannot be opened (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    LARGE_INTEGER size{};
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart <= LONGLONG(largestSourceFile);
    if (!ok)
        problem = "is larger than 1 GB";
    if (ok) {
        bytes.resize(std::size_t(size.QuadPart));
        DWORD got = 0;
        // An empty file succeeds without a read. Otherwise the count must match too, because
        // ReadFile can succeed with fewer bytes than were asked for.
        ok = bytes.empty() || (ReadFile(file, bytes.data(), DWORD(bytes.size()), &got, nullptr) && got == bytes.size());
        if (!ok)
            problem = "cannot be read";
    }
    CloseHandle(file);
    return ok;
}

// Every failure reported on the way, so the exit status can say so.
struct Report {
    unsigned problems = 0;
    void problem(const std::string& what, const std::string& why)
    {
        std::printf("skipped %s: %s\n", shown(what).c_str(), why.c_str());
        ++problems;
    }
};

// ---- Where the images come from: loose files and the entries of archives.

struct Archive {
    std::wstring file;
    std::string path;    // as the report names it
    // For textures/fam.crf this is "textures/fam/", so its entry city/brick.pcx becomes the image
    // textures/fam/city/brick.pcx. It is empty when SOURCE is itself the archive.
    std::string prefix;  // the folder its entries lie in, relative to SOURCE, '/' at its end or empty
};

// Finder fills in the path and the origin, run's first pass the size and `indexed`, and its second
// pass the marker.
struct Image {
    std::string path;  // relative to SOURCE, '/' between folders, UTF-8
    ImageKind kind = ImageKind::none;
    std::wstring file;  // a loose file; empty for an archive's entry
    // Positions in run's archive list and in that archive's directory, meaningful only while
    // `file` is empty. The archive list must not be reordered once images refer to it; sorting the
    // images themselves does no harm.
    std::size_t archive = 0, entry = 0;
    unsigned width = 0, height = 0;
    bool indexed = false;  // 8-bit palettised, as the game's own textures are
    std::string marker;
};

// An open archive: its bytes and directory, read again for each pass so only
// one archive is in memory at a time.
struct OpenArchive {
    std::vector<std::uint8_t> bytes;
    ZipDirectory directory;
};

// Loads the whole archive and parses its directory. `open` keeps both together because entryBytes
// later needs the raw bytes as well as the entries.
bool openArchive(const Archive& archive, OpenArchive& open, std::string& problem)
{
    if (!readWhole(archive.file, open.bytes, problem))
        return false;
    open.directory = readZipDirectory(open.bytes.data(), open.bytes.size());
    // This text is set even when the directory is good, so callers must go by the returned value
    // and not by whether `problem` is empty.
    problem = "a damaged archive: " + open.directory.problem;
    return open.directory.ok;
}

// An entry's name as UTF-8: as it stands when the archive says it is UTF-8
// (and it is), from code page 437 otherwise, as ZIP archives have it.
bool entryName(const ZipEntry& entry, std::string& name)
{
    if (!entry.utf8) {
        name = utf8(wide(entry.name, 437));
        return !name.empty();
    }
    // With this flag the call returns 0 for malformed UTF-8 instead of putting replacement
    // characters in, which makes the length a validity test. An empty name gives 0 as well. The
    // name is copied out either way.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, entry.name.data(), int(entry.name.size()),
                                           nullptr, 0);
    name = entry.name;
    return length > 0;
}

// The entry's own bytes, inflated by zlib and checked against the archive's CRC.
bool entryBytes(const OpenArchive& open, const ZipEntry& entry, std::vector<std::uint8_t>& bytes, std::string& problem)
{
    if (entry.encrypted()) {
        problem = "it is encrypted";
        return false;
    }
    // The size is the one the archive declares. It is tested before the buffers below are sized
    // from it, so a huge figure in a damaged directory costs no memory.
    if (entry.size > largestImageFile) {
        problem = "its " + std::to_string(entry.size >> 20) + " MB are more than an image of the game's can be";
        return false;
    }
    const ZipData data = locateZipData(open.bytes.data(), open.bytes.size(), entry);
    if (!data.ok) {
        problem = data.problem;
        return false;
    }
    const std::uint8_t* in = open.bytes.data() + data.offset;
    if (entry.method == 0) {
        // Stored means uncompressed, so both sizes describe the same bytes. The copy below takes
        // `size` bytes, and a differing compressed size would leave it unclear how many really
        // belong to the entry.
        if (entry.compressedSize != entry.size) {
            problem = "a stored entry whose two sizes differ";
            return false;
        }
        bytes.assign(in, in + entry.size);
    } else if (entry.method == 8) {
        // One byte of room more than the entry's size, so data running on
        // past it show as a wrong size rather than being cut off unseen.
        bytes.resize(std::size_t(entry.size) + 1);
        z_stream stream{};
        // The negative window size tells zlib to expect raw deflate data, the form ZIP entries
        // have, with no zlib header or checksum around it.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            problem = "zlib could not start";
            return false;
        }
        stream.next_in = const_cast<Bytef*>(in);
        stream.avail_in = entry.compressedSize;
        stream.next_out = bytes.data();
        stream.avail_out = uInt(bytes.size());
        // All input and all the room are given at once, so one call must reach the end of the
        // stream. For an entry of 10 bytes the buffer has 11: data that inflate to 11 end well but
        // fail the size test, and data that inflate to 12 or more never reach Z_STREAM_END.
        const int result = inflate(&stream, Z_FINISH);
        const uLong produced = stream.total_out;
        inflateEnd(&stream);
        if (result != Z_STREAM_END || produced != entry.size) {
            problem = "its compressed data are damaged or cut short";
            return false;
        }
        // Drops the spare byte, which would otherwise be counted in the checksum below and handed
        // on as part of the image.
        bytes.resize(entry.size);
    } else {
        problem = "compression method " + std::to_string(entry.method) + ", which this tool does not read";
        return false;
    }
    // Both methods come through here, so stored entries are checked as well as inflated ones.
    if (crc32(0, bytes.data(), uInt(bytes.size())) != entry.crc) {
        problem = "its bytes do not match the archive's checksum (damaged)";
        return false;
    }
    return true;
}

// ---- Pictures through the system's imaging component (GIF, BMP, PNG).

struct ComRelease {
    // Every COM interface begins with IUnknown's functions, so any interface pointer can be
    // released through that table, and one deleter serves every Com.
    void operator()(void* object) const
    {
        if (object)
            static_cast<IUnknown*>(object)->lpVtbl->Release(static_cast<IUnknown*>(object));
    }
};
template <class Interface>
using Com = std::unique_ptr<Interface, ComRelease>;

// Fills a Com from an out parameter: `take(x)` where a call wants Interface**.
template <class Interface>
struct Take {
    // The pointer reaches `into` only when this temporary is destroyed, at the end of the full
    // expression containing the call. The Com must therefore be used in a later statement, not in
    // another argument of the same call. If the call leaves the pointer null, the Com ends up
    // empty.
    Com<Interface>& into;
    Interface* raw = nullptr;
    ~Take() { into.reset(raw); }
    operator Interface**() { return &raw; }
};
template <class Interface>
Take<Interface> take(Com<Interface>& into)
{
    // The object is built directly in the caller's expression, without a copy, so its destructor
    // hands the pointer over once.
    return Take<Interface>{into};
}

// The factory is made on the first call and kept, and so is a failure: null is then returned each
// time and not retried. COM must already be started on the thread, which main does before run.
// Both callers test for null.
IWICImagingFactory* imaging()
{
    static IWICImagingFactory* factory = [] {
        IWICImagingFactory* made = nullptr;
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(&made))))
            made = nullptr;
        return made;
    }();
    return factory;
}

struct Picture {
    // The size is filled in by each successful decode, while `bgra` may stay empty when only the
    // size was asked for. When filled it holds 4 bytes a pixel without row padding, so a 64x32
    // picture takes 8192 bytes.
    unsigned width = 0, height = 0;
    bool indexed = false;
    std::vector<std::uint8_t> bgra;  // top row first
};

std::string hresult(HRESULT result)
{
    // "0x", eight hex digits and the terminating zero need 11 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(result));
    return text;
}

// Reads a GIF or BMP held in memory, and any kind other than gif is taken as BMP. With `pixels`
// false it stops once size and format are known, which is what run's first pass needs.
bool decodeWithSystem(ImageKind kind, const std::vector<std::uint8_t>& bytes, bool pixels, Picture& picture,
                      std::string& problem)
{
    IWICImagingFactory* factory = imaging();
    if (!factory) {
        problem = "the system's imaging component is missing";
        return false;
    }
    Com<IWICStream> stream;
    Com<IWICBitmapDecoder> decoder;
    Com<IWICBitmapFrameDecode> frame;
    HRESULT result = IWICImagingFactory_CreateStream(factory, take(stream));
    // From here each step runs only if the one before it succeeded, so `result` keeps the first
    // failure and one test reports it.
    if (SUCCEEDED(result))
        result = IWICStream_InitializeFromMemory(stream.get(), const_cast<BYTE*>(bytes.data()), DWORD(bytes.size()));
    if (SUCCEEDED(result))
        result = IWICImagingFactory_CreateDecoderFromStream(factory, reinterpret_cast<IStream*>(stream.get()), nullptr,
                                                            WICDecodeMetadataCacheOnDemand, take(decoder));
    if (FAILED(result)) {
        problem = "the system cannot decode it (" + hresult(result) + ")";
        return false;
    }
    // The system picks a decoder by content and not by file name, so a PNG named brick.gif would
    // decode without complaint. Comparing the container refuses it. If the query fails, the GUID
    // stays zero and matches neither format.
    GUID container{};
    IWICBitmapDecoder_GetContainerFormat(decoder.get(), &container);
    const GUID& expected = kind == ImageKind::gif ? GUID_ContainerFormatGif : GUID_ContainerFormatBmp;
    if (!IsEqualGUID(container, expected)) {
        problem = std::string("its content is not a ") + (kind == ImageKind::gif ? "GIF" : "BMP") + " image";
        return false;
    }
    UINT width = 0, height = 0;
    WICPixelFormatGUID format{};
    // Only the first frame is taken, so an animated GIF gives its opening picture.
    result = IWICBitmapDecoder_GetFrame(decoder.get(), 0, take(frame));
    if (SUCCEEDED(result))
        result = IWICBitmapFrameDecode_GetSize(frame.get(), &width, &height);
    if (SUCCEEDED(result))
        result = IWICBitmapFrameDecode_GetPixelFormat(frame.get(), &format);
    if (FAILED(result)) {
        problem = "the system cannot read its picture (" + hresult(result) + ")";
        return false;
    }
    // This comes before the pixel buffer is sized, so width * height * 4 is bounded by these
    // limits. The product is taken in std::size_t, not in the 32-bit UINT.
    if (width == 0 || height == 0 || width > pcxSideLimit || height > pcxSideLimit ||
        std::size_t(width) * height > pcxPixelLimit) {
        problem = std::to_string(width) + "x" + std::to_string(height) + " is no size of a game texture";
        return false;
    }
    picture.width = width;
    picture.height = height;
    // Taken from the frame before conversion, since the converted pixels are always 32-bit. A
    // 4-bit or 24-bit BMP gives false here, which only changes the line printed for it.
    picture.indexed = IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed);
    if (!pixels)
        return true;
    Com<IWICFormatConverter> converter;
    result = IWICImagingFactory_CreateFormatConverter(factory, take(converter));
    // One conversion to BGRA gives encodePng a single layout whatever the source format. No
    // palette is passed, as one would matter only for an indexed target.
    if (SUCCEEDED(result))
        result = IWICFormatConverter_Initialize(converter.get(), reinterpret_cast<IWICBitmapSource*>(frame.get()),
                                                GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                                WICBitmapPaletteTypeCustom);
    picture.bgra.resize(std::size_t(width) * height * 4);
    if (SUCCEEDED(result))
        result = IWICFormatConverter_CopyPixels(converter.get(), nullptr, width * 4, UINT(picture.bgra.size()),
                                                picture.bgra.data());
    if (FAILED(result)) {
        problem = "the system cannot read its pixels (" + hresult(result) + ")";
        return false;
    }
    return true;
}

// The picture as a PNG file's bytes: 24-bit colour, or 32 with alpha where
// any pixel is not opaque (a GIF's transparent colour).
bool encodePng(const Picture& picture, std::vector<std::uint8_t>& png, std::string& problem)
{
    IWICImagingFactory* factory = imaging();
    bool opaque = true;
    // Looks at every fourth byte from index 3, the alpha values, and stops at the first that is
    // not 0xFF.
    for (std::size_t i = 3; i < picture.bgra.size() && opaque; i += 4)
        opaque = picture.bgra[i] == 0xFF;
    std::vector<std::uint8_t> pixels;
    UINT stride = picture.width * 4;
    if (opaque) {
        // Rounds a row up to a multiple of 4 bytes: 5 pixels need 15 bytes and get 16, while 4
        // pixels need 12 and keep 12. The padding bytes stay zero from the resize below.
        stride = (picture.width * 3 + 3) & ~3u;
        pixels.resize(std::size_t(stride) * picture.height);
        // Copies blue, green and red and leaves out alpha. The order stays BGR, as the 24-bit
        // format chosen below expects.
        for (unsigned y = 0; y < picture.height; ++y)
            for (unsigned x = 0; x < picture.width; ++x)
                for (unsigned c = 0; c < 3; ++c)
                    pixels[std::size_t(y) * stride + x * 3 + c] =
                        picture.bgra[(std::size_t(y) * picture.width + x) * 4 + c];
    }
    const std::vector<std::uint8_t>& rows = opaque ? pixels : picture.bgra;
    WICPixelFormatGUID format = opaque ? GUID_WICPixelFormat24bppBGR : GUID_WICPixelFormat32bppBGRA;
    // SetPixelFormat may replace `format` with the nearest one the encoder supports, so the
    // request is kept to compare with afterwards.
    const WICPixelFormatGUID asked = format;

    IStream* memory = nullptr;
    // TRUE makes the stream free its memory block when it is released, so the block needs no
    // freeing of its own.
    if (!factory || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &memory))) {
        problem = "no memory stream for the PNG";
        return false;
    }
    // Declared before the encoder, frame and options, so it is released after them, when nothing
    // writes to the stream any more.
    Com<IStream> stream(memory);
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    Com<IPropertyBag2> options;
    HRESULT result = IWICImagingFactory_CreateEncoder(factory, GUID_ContainerFormatPng, nullptr, take(encoder));
    if (SUCCEEDED(result))
        result = IWICBitmapEncoder_Initialize(encoder.get(), stream.get(), WICBitmapEncoderNoCache);
    if (SUCCEEDED(result))
        result = IWICBitmapEncoder_CreateNewFrame(encoder.get(), take(frame), take(options));
    if (SUCCEEDED(result))
        result = IWICBitmapFrameEncode_Initialize(frame.get(), options.get());
    if (SUCCEEDED(result))
        result = IWICBitmapFrameEncode_SetSize(frame.get(), picture.width, picture.height);
    if (SUCCEEDED(result))
        result = IWICBitmapFrameEncode_SetPixelFormat(frame.get(), &format);
    // The rows are laid out for the format asked for. Written under another one they would be
    // misread, so a substitution counts as a failure.
    if (SUCCEEDED(result) && !IsEqualGUID(format, asked))
        result = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    if (SUCCEEDED(result))
        result = IWICBitmapFrameEncode_WritePixels(frame.get(), picture.height, stride, UINT(rows.size()),
                                                   const_cast<BYTE*>(rows.data()));
    // The order is fixed: the frame is committed first, then the encoder, and only then does the
    // stream hold a finished PNG whose length can be asked.
    if (SUCCEEDED(result))
        result = IWICBitmapFrameEncode_Commit(frame.get());
    if (SUCCEEDED(result))
        result = IWICBitmapEncoder_Commit(encoder.get());
    // The length comes from the stream, because the memory block behind it can be larger than what
    // was written. STATFLAG_NONAME avoids a name string that would have to be freed.
    STATSTG stat{};
    if (SUCCEEDED(result))
        result = IStream_Stat(stream.get(), &stat, STATFLAG_NONAME);
    HGLOBAL global = nullptr;
    if (SUCCEEDED(result))
        result = GetHGlobalFromStream(stream.get(), &global);
    if (FAILED(result)) {
        problem = "the system could not write it as PNG (" + hresult(result) + ")";
        return false;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(GlobalLock(global));
    // The bytes are copied out here because the block goes away with the stream when this function
    // returns.
    png.assign(bytes, bytes + std::size_t(stat.cbSize.QuadPart));
    GlobalUnlock(global);
    return true;
}

// Sends PCX to the program's own reader and the other kinds to the system's. Finder lets no image
// of kind `none` through, so none arrives here.
bool decode(ImageKind kind, const std::vector<std::uint8_t>& bytes, bool pixels, Picture& picture,
            std::string& problem)
{
    if (kind != ImageKind::pcx) {
        // This check comes first, so a GIF or BMP it objects to is reported in its words and does
        // not reach the system's decoder.
        if (auto cut = cutShortProblem(kind, bytes.data(), bytes.size())) {
            problem = *cut;
            return false;
        }
        return decodeWithSystem(kind, bytes, pixels, picture, problem);
    }
    // The PCX reader decodes fully whatever `pixels` says, so after run's first pass a PCX picture
    // has its pixels filled in too, unused.
    PcxReading reading = readPcx(bytes.data(), bytes.size());
    if (!reading.ok) {
        problem = reading.problem;
        return false;
    }
    picture.width = reading.image.width;
    picture.height = reading.image.height;
    picture.indexed = reading.image.indexed256();
    picture.bgra = std::move(reading.image.bgra);
    return true;
}

// ---- Writing under the output folder, and nowhere else.

class Output {
public:
    explicit Output(std::wstring root) : root_(std::move(root)) {}

    // Takes a path with '/' between folders, makes the folders it needs and creates the file.
    // False means that no file of this call remains under that name, though folders made on the
    // way stay.
    bool write(const std::string& relative, const std::vector<std::uint8_t>& bytes, std::string& problem) const
    {
        if (auto unsafe = unsafePathProblem(relative)) {
            problem = *unsafe;
            return false;
        }
        std::wstring path = root_;
        std::size_t start = 0;
        // Makes one level at a time: res/morva/city_brick.png first needs root\res, then
        // root\res\morva. A level that already exists makes CreateDirectoryW fail and is accepted
        // only if it is a real folder, neither a file nor a link.
        for (std::size_t slash; (slash = relative.find('/', start)) != std::string::npos; start = slash + 1) {
            path += L'\\' + wide(relative.substr(start, slash - start));
            if (!CreateDirectoryW(path.c_str(), nullptr) && !plainFolder(path)) {
                problem = "its folder cannot be made under the output folder";
                return false;
            }
        }
        path += L'\\' + wide(relative.substr(start));
        if (!startsWithFolder(fullPath(path), root_)) {
            problem = "it would not lie inside the output folder";
            return false;
        }
        // CREATE_NEW fails if the name is taken, so nothing is overwritten. This also catches two
        // names that differ as text but mean the same file to Windows.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            problem = GetLastError() == ERROR_FILE_EXISTS ? "another image was already written there"
                                                          : "it cannot be created (error " +
                                                                std::to_string(GetLastError()) + ")";
            return false;
        }
        DWORD written = 0;
        const bool ok = bytes.empty() || (WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                                          written == bytes.size());
        // CloseHandle stands first so that it runs even after a failed write. The file was opened
        // without sharing, so it could not be deleted while the handle was still open.
        if (!CloseHandle(file) || !ok) {
            DeleteFileW(path.c_str());
            problem = "it could not be written";
            return false;
        }
        return true;
    }

    const std::wstring& root() const { return root_; }

private:
    // The reparse point test refuses junctions and symbolic links, which would carry on into a
    // folder somewhere else.
    static bool plainFolder(const std::wstring& path)
    {
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
               !(attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    }

    std::wstring root_;  // full path, no '\' at its end
};

// The output folder, new or empty; its full path, or empty when it cannot be used.
std::wstring prepareOutput(const std::wstring& asked)
{
    const std::wstring root = fullPath(asked);
    if (root.empty())
        return {};
    const DWORD attributes = GetFileAttributesW(root.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            std::printf("morva-skeleton: OUTDIR %s is not a folder\n", utf8(root).c_str());
            return {};
        }
        WIN32_FIND_DATAW found;
        HANDLE listing = FindFirstFileW((root + L"\\*").c_str(), &found);
        bool empty = true;
        if (listing != INVALID_HANDLE_VALUE) {
            // Even an empty folder lists "." and "..", so only another name makes it count as
            // filled, and the first such name ends the search.
            do
                empty = empty && (!std::wcscmp(found.cFileName, L".") || !std::wcscmp(found.cFileName, L".."));
            while (empty && FindNextFileW(listing, &found));
            FindClose(listing);
        }
        if (!empty) {
            std::printf("morva-skeleton: OUTDIR %s is not empty; give a new folder\n", utf8(root).c_str());
            return {};
        }
        return root;
    }
    // Each missing folder on the way, from the top.
    for (std::size_t at = root.find(L'\\', 3); ; at = root.find(L'\\', at + 1)) {
        // For C:\a\b the search starts at index 3, past the drive, and finds the '\' at 4: first
        // C:\a is made, then, when no separator is left, the whole path.
        const std::wstring part = root.substr(0, at);
        // The result is ignored because a parent that already exists fails here as well. Whether
        // the last folder exists is what counts, and that is tested after the loop.
        CreateDirectoryW(part.c_str(), nullptr);
        if (at == std::wstring::npos)
            break;
    }
    if (GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::printf("morva-skeleton: cannot make OUTDIR %s\n", utf8(root).c_str());
        return {};
    }
    return root;
}

// ---- The pack's images, found.

// A path as Windows compares it, without regard to letter case.
std::string lowerKey(const std::string& path)
{
    // Goes through UTF-16 so that letters outside ASCII are lowered too; working byte by byte on
    // UTF-8 would leave them as they are.
    std::wstring text = wide(path);
    CharLowerBuffW(text.data(), DWORD(text.size()));
    return utf8(text);
}


// Fills run's two lists in two steps: folder walks the disk and collects loose images and
// archives, then archiveEntries opens each archive collected. It holds references, so the lists
// and the report must outlive it.
class Finder {
public:
    Finder(std::vector<Archive>& archives, std::vector<Image>& images, Report& report, std::wstring skip)
        : archives_(archives), images_(images), report_(report), skip_(std::move(skip))
    {
    }

    // A folder and everything in it; .crf and .zip files as folders of their names.
    void folder(const std::wstring& path, const std::string& relative)
    {
        // OUTDIR may lie inside SOURCE, and run has created it by now; without this test the walk
        // would go into it.
        if (sameFolder(fullPath(path), skip_))
            return;
        // A game folder's own texture folder holds replacements, not the game's textures.
        if (lowerKey(relative) == pictureFolder) {
            std::printf("left out %s: the texture folder\n", shown(relative).c_str());
            return;
        }
        WIN32_FIND_DATAW found;
        HANDLE listing = FindFirstFileW((path + L"\\*").c_str(), &found);
        if (listing == INVALID_HANDLE_VALUE)
            return;
        // The names are gathered and the search closed before going deeper, so a deep tree does
        // not hold one search handle open for every level.
        std::vector<std::pair<std::wstring, bool>> children;
        do {
            if (!std::wcscmp(found.cFileName, L".") || !std::wcscmp(found.cFileName, L".."))
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                continue;  // a link may lead anywhere, even round in a circle
            children.emplace_back(found.cFileName, found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
        } while (FindNextFileW(listing, &found));
        FindClose(listing);
        for (const auto& [name, isFolder] : children) {
            const std::string child = relative + utf8(name);
            if (isFolder) {
                folder(path + L'\\' + name, child + "/");
                continue;
            }
            const std::size_t dot = child.rfind('.');
            std::string extension = dot == std::string::npos ? "" : child.substr(dot);
            for (char& c : extension)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (extension == ".crf" || extension == ".zip") {
                // Only the last extension is cut off: old.fam.crf gives the prefix "old.fam/". The
                // name keeps its own letter case, as only the copy in `extension` was lowered.
                archives_.push_back({path + L'\\' + name, child, child.substr(0, dot) + "/"});
                continue;
            }
            Image image;
            image.path = child;
            image.kind = imageKindOf(child);
            image.file = path + L'\\' + name;
            if (image.kind != ImageKind::none)
                images_.push_back(std::move(image));
        }
    }

    // The image entries of every archive found so far.
    void archiveEntries()
    {
        for (std::size_t a = 0; a < archives_.size(); ++a) {
            // Declared inside the loop, so one archive's bytes are freed before the next is read.
            OpenArchive open;
            std::string problem;
            if (!openArchive(archives_[a], open, problem)) {
                report_.problem(archives_[a].path, problem);
                continue;
            }
            for (std::size_t e = 0; e < open.directory.entries.size(); ++e) {
                const ZipEntry& entry = open.directory.entries[e];
                std::string name;
                // This test precedes the name checks, so a badly named entry that is no image is
                // passed over without a report.
                if (entry.folder() || imageKindOf(entry.name) == ImageKind::none)
                    continue;
                if (!entryName(entry, name)) {
                    report_.problem(archives_[a].path + ": " + entry.name, "its name is not valid UTF-8");
                    continue;
                }
                // The name is checked by itself, before the prefix is put in front, so it must be
                // a plain relative path in its own right. Output::write checks the joined path
                // once more.
                if (auto unsafe = unsafePathProblem(name)) {
                    report_.problem(archives_[a].path + ": " + entry.name, *unsafe);
                    continue;
                }
                Image image;
                image.path = archives_[a].prefix + name;
                image.kind = imageKindOf(name);
                image.archive = a;
                // Only the position is kept, not the entry, as this directory is gone after the
                // loop. Reader finds the entry again by reading the same file anew.
                image.entry = e;
                images_.push_back(std::move(image));
            }
        }
    }

private:
    std::vector<Archive>& archives_;
    std::vector<Image>& images_;
    Report& report_;
    std::wstring skip_;
};

// An image's file bytes, from its loose file or its archive (opened once per archive).
class Reader {
public:
    explicit Reader(const std::vector<Archive>& archives) : archives_(archives) {}

    bool bytes(const Image& image, std::vector<std::uint8_t>& out, std::string& problem)
    {
        if (!image.file.empty())
            return readWhole(image.file, out, problem);
        // run sorts images by path, which brings entries with a common prefix together, so one
        // archive can usually serve a stretch of them. Changing to another archive replaces the
        // one held.
        if (open_ != image.archive) {
            open_ = image.archive;
            if (!openArchive(archives_[open_], archive_, problem))
                return false;
        }
        return entryBytes(archive_, archive_.directory.entries[image.entry], out, problem);
    }

private:
    const std::vector<Archive>& archives_;
    // No archive can have this index, so the first archive image always causes an opening.
    std::size_t open_ = std::size_t(-1);
    OpenArchive archive_;
};

// Works in two passes: the first finds which images are usable and how large they are, since the
// marker names are chosen for all of them together; the second reads each again and writes its
// files. Returns the exit status.
int run(const std::wstring& sourceArgument, const std::wstring& outputArgument)
{
    const std::wstring source = fullPath(sourceArgument);
    const DWORD sourceAttributes = GetFileAttributesW(source.c_str());
    if (source.empty() || sourceAttributes == INVALID_FILE_ATTRIBUTES) {
        std::printf("morva-skeleton: SOURCE %s does not exist\n", utf8(sourceArgument).c_str());
        return 2;
    }
    // Prepared before the search, so an unusable OUTDIR ends the run before anything is read, and
    // Finder gets the full path to leave out.
    const std::wstring root = prepareOutput(outputArgument);
    if (root.empty())
        return 2;
    const Output output(root);

    Report report;
    std::vector<Archive> archives;
    std::vector<Image> found;
    Finder finder(archives, found, report, root);
    if (sourceAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        finder.folder(source, "");
    } else {
        // A SOURCE that is a file is opened as an archive whatever its extension, and its entries
        // keep their paths without a folder in front.
        const std::string name = utf8(source.substr(source.rfind(L'\\') + 1));
        archives.push_back({source, name, ""});
    }
    finder.archiveEntries();
    // Being stable, the sort keeps images of equal path in the order they were found. Loose files
    // were found first, so a loose fam/brick.pcx goes before the one inside fam.crf, and the loop
    // below keeps the first.
    std::stable_sort(found.begin(), found.end(), [](const Image& a, const Image& b) { return a.path < b.path; });

    // One image for each path, whatever its letter case (Windows' file names
    // are the same either way); each decoded once here for its size, and
    // again when it is written, so only one image is held at a time.
    std::vector<Image> images;
    std::set<std::string> paths;
    Reader reader(archives);
    std::vector<std::uint8_t> bytes;
    for (Image& image : found) {
        if (!paths.insert(lowerKey(image.path)).second) {
            report.problem(image.path, "another image in the pack has this path");
            continue;
        }
        std::string problem;
        Picture picture;
        if (!reader.bytes(image, bytes, problem) || !decode(image.kind, bytes, false, picture, problem)) {
            report.problem(image.path, problem);
            continue;
        }
        // "x" stands for the shortest usable name. Passing this test also means that the
        // subtraction that works out each name's capacity further down cannot go below zero.
        if (std::size_t(picture.width) * picture.height < markerBytes("x").size()) {
            report.problem(image.path, std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                                           " is too small to carry a marker");
            continue;
        }
        image.width = picture.width;
        image.height = picture.height;
        image.indexed = picture.indexed;
        images.push_back(std::move(image));
    }

    // These two lists run in step with `images`, and so do the markers made from them. Images
    // dropped above are not in them and so take up no name.
    std::vector<std::string> imagePaths;
    std::vector<std::size_t> capacities;
    for (const Image& image : images) {
        imagePaths.push_back(image.path);
        const std::size_t pixels = std::size_t(image.width) * image.height;
        // Each pixel holds one byte of the marker, so the name may use what the pixels leave after
        // an empty marker's bytes, up to the general limit.
        capacities.push_back(std::min(markerNameLimit, pixels - markerBytes("").size()));
    }
    const std::vector<std::string> markers = makeMarkerNames(imagePaths, capacities);

    std::string manifest = manifestLine({"marker", "path", "width", "height"});
    unsigned written = 0;
    for (std::size_t i = 0; i < images.size(); ++i) {
        Image& image = images[i];
        image.marker = markers[i];
        std::string problem;
        Picture picture;
        std::vector<std::uint8_t> png;
        if (image.marker.empty())
            problem = "its marker has no room for a name no other image has";
        else if (auto bad = markNameProblem(image.marker))
            problem = *bad;
        // `problem` must be tested before the reader is called, since openArchive leaves text in
        // it even on success. The calls then run in order and stop at the first failure.
        if (!problem.empty() || !reader.bytes(image, bytes, problem) || !decode(image.kind, bytes, true, picture, problem) ||
            !encodePng(picture, png, problem)) {
            report.problem(image.path, problem);
            continue;
        }
        const std::vector<std::uint8_t> pixels = markedPixels(image.marker, image.width, image.height);
        const std::vector<std::uint8_t> standIn =
            image.kind == ImageKind::pcx   ? encodePcx(pixels, image.width, image.height, markPalette())
            : image.kind == ImageKind::gif ? encodeGif(pixels, image.width, image.height, markPalette())
                                           : encodeBmp(pixels, image.width, image.height, markPalette());
        const std::string picturePath = pictureFolder + image.marker + ".png";
        if (!output.write(picturePath, png, problem)) {
            report.problem(image.path, shown(picturePath) + ": " + problem);
            continue;
        }
        if (!output.write(image.path, standIn, problem)) {
            report.problem(image.path, problem);
            continue;
        }
        // Only images whose two files were both written get a line, and the list is saved after
        // the last one.
        manifest += manifestLine({image.marker, shown(image.path), std::to_string(image.width),
                                  std::to_string(image.height)});
        ++written;
        std::printf("%s: %ux%u%s, marker \"%s\", picture %s\n", shown(image.path).c_str(), image.width, image.height,
                    image.indexed ? "" : " (not 8-bit palettised; the stand-in is)", image.marker.c_str(),
                    shown(picturePath).c_str());
    }
    std::string problem;
    if (!output.write(manifestName, std::vector<std::uint8_t>(manifest.begin(), manifest.end()), problem))
        report.problem(manifestName, problem);
    // Finding nothing has not been reported before this point, so it is counted here to make the
    // exit status 1. Images that were found but skipped have been counted already.
    if (images.empty() && found.empty()) {
        std::printf("no PCX, GIF or BMP image found in %s\n", utf8(sourceArgument).c_str());
        ++report.problems;
    }
    std::printf("%u image(s) written to %s, %u problem(s); list in %s\n", written, utf8(root).c_str(),
                report.problems, manifestName);
    return report.problems ? 1 : 0;
}

}  // namespace

int main()
{
    // The names printed are UTF-8, which the console would otherwise show in its own code page.
    SetConsoleOutputCP(CP_UTF8);
    int count = 0;
    // The wide command line keeps characters that a narrow argv could lose. If splitting fails,
    // the pointer is null, `given` stays empty and the argument count test ends the program with
    // 2.
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> given;
    for (int i = 1; arguments && i < count; ++i)
        given.emplace_back(arguments[i]);
    // The argument strings lie in this one block, so it is freed only after they have been copied
    // into `given`.
    LocalFree(arguments);
    if (given.size() == 1 && (given[0] == L"--help" || given[0] == L"-h" || given[0] == L"/?")) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (given.size() != 2) {
        std::fprintf(stderr, "morva-skeleton: expected SOURCE OUTDIR, got %u argument(s) (see --help)\n",
                     unsigned(given.size()));
        return 2;
    }
    // This has to come before run, as imaging makes its factory on first use and would remember a
    // failure for the rest of the program.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int status = run(given[0], given[1]);
    std::fflush(stdout);
    // The imaging factory is left to the end of the process: COM goes with it.
    return status;
}
