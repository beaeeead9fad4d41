/*
 * Answers questions about names and bytes already in memory: whether a path may become a file,
 * what kind of image it names, whether that image is complete, what marker names a pack gets and
 * how a manifest line is written. None of the public functions calls another or opens a file, and
 * no result is remembered between calls. They meet in the helpers: split serves both the path
 * check and the naming, and deviceName makes the first refuse a path and the second alter a name.
 */
#include "pack_rules.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

namespace {

// The result holds at least one part: an empty path gives one empty string, and "a//b" gives "a",
// "" and "b", which is how the path check sees empty folder names.
std::vector<std::string> split(const std::string& path)
{
    std::vector<std::string> parts(1);
    for (char c : path) {
        if (c == '/')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 sequences pass through
// untouched.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), lower);
    return text;
}

// CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$: Windows opens the
// device for these names with any extension.
bool deviceName(const std::string& part)
{
    // The stem ends at the first dot, not the last, so "nul.tar.gz" counts as "nul".
    const std::string stem = lowered(part.substr(0, part.find('.')));
    static const std::set<std::string> devices = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    if (devices.count(stem))
        return true;
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) &&
           stem[3] >= '0' && stem[3] <= '9';
}

std::string extensionOf(const std::string& path)
{
    // A dot before the last slash belongs to a folder, so "v1.2/readme" has no extension. A
    // leading dot does count: ".pcx" gives "pcx".
    const std::size_t slash = path.rfind('/'), dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return lowered(path.substr(dot + 1));
}

// Letters lowered; anything but a-z, 0-9 and '-' becomes one '_' per run.
std::string cleaned(const std::string& text)
{
    // A run at the very start adds nothing, so "(Old) Wall" becomes "old_wall". One at the end
    // stays, as in "wall_2_" for "wall (2)", until fitted trims it.
    std::string out;
    for (char c : text) {
        c = lower(c);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (kept)
            out += c;
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    return out;
}

// At most `capacity` bytes, never empty or a device's name (a '_' after one).
std::string fitted(std::string name, std::size_t capacity)
{
    // Cutting comes first because it can leave a '_' at the end or form a device name: "console"
    // in 3 bytes becomes "con", which the last step turns into "co_".
    if (name.size() > capacity)
        name.resize(capacity);
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    while (!name.empty() && name.front() == '_')
        name.erase(0, 1);
    if (name.empty())
        name = std::string("texture").substr(0, capacity);
    if (deviceName(name)) {
        if (name.size() == capacity)
            name.pop_back();
        name += '_';
    }
    return name;
}

// The last `parts` parts of the path, without the file's extension, joined by '_'.
std::string tailName(const std::vector<std::string>& parts, std::size_t count)
{
    std::string joined;
    // The count must not exceed the number of parts, or this unsigned subtraction wraps.
    for (std::size_t i = parts.size() - count; i < parts.size(); ++i) {
        std::string part = parts[i];
        if (i + 1 == parts.size() && part.rfind('.') != std::string::npos && part.rfind('.') > 0)
            part.resize(part.rfind('.'));
        if (!joined.empty())
            joined += '_';
        joined += cleaned(part);
    }
    return joined;
}

// `name` with '_' and a suffix, the name cut so that both fit.
std::string suffixed(const std::string& name, std::string suffix, std::size_t capacity)
{
    suffix.insert(suffix.begin(), '_');
    // A suffix that fills the marker displaces the name, and fitted then drops its leading '_':
    // "_12" in 3 bytes gives "12".
    if (suffix.size() >= capacity)
        return fitted(suffix, capacity);
    std::string joined = fitted(name, capacity - suffix.size());
    joined.append(suffix);
    return joined;
}

}  // namespace

std::optional<std::string> unsafePathProblem(const std::string& path)
{
    if (path.empty())
        return "the name is empty";
    if (path.find('\\') != std::string::npos)
        return "the name holds a backslash, which Windows reads as a folder";
    if (path.find(':') != std::string::npos)
        return "the name holds ':', a drive letter or a stream on Windows";
    if (path.front() == '/')
        return "the name is an absolute path";
    for (const std::string& part : split(path)) {
        // Catches doubled and trailing slashes, and guarantees that back() below has a character
        // to read.
        if (part.empty())
            return "the name has an empty folder name";
        if (part == "." || part == "..")
            return "the name holds '" + part + "', which leaves its folder";
        // Read as unsigned, since a signed char would make UTF-8 bytes negative and so refuse them
        // as control bytes.
        for (unsigned char c : part)
            if (c < 0x20 || c == 0x7F || std::string("<>\"|?*").find(char(c)) != std::string::npos)
                return "the name holds a character Windows refuses in file names";
        if (part.back() == '.' || part.back() == ' ')
            return "a part of the name ends in '.' or ' ', which Windows drops";
        if (deviceName(part))
            return "'" + part + "' names a Windows device";
    }
    return std::nullopt;
}

ImageKind imageKindOf(const std::string& path)
{
    const std::string extension = extensionOf(path);
    if (extension == "pcx")
        return ImageKind::pcx;
    if (extension == "gif")
        return ImageKind::gif;
    if (extension == "bmp")
        return ImageKind::bmp;
    return ImageKind::none;
}

std::optional<std::string> cutShortProblem(ImageKind kind, const unsigned char* data, std::size_t size)
{
    // The size is tested before the bytes, so a short or empty file is never compared, and size -
    // 1 below cannot wrap.
    if (kind == ImageKind::gif && (size < 6 || (std::memcmp(data, "GIF87a", 6) && std::memcmp(data, "GIF89a", 6))))
        return "its content is not a GIF image";
    if (kind == ImageKind::gif && data[size - 1] != 0x3B)
        return "the GIF does not end in its trailer (the file is cut short)";
    if (kind == ImageKind::bmp && (size < 2 || data[0] != 'B' || data[1] != 'M'))
        return "its content is not a BMP image";
    // The header fields read below end before byte 34, so 54 bytes are enough for each of them.
    if (kind != ImageKind::bmp || size < 14 + 40)
        return std::nullopt;
    auto u16 = [&](std::size_t at) { return unsigned(data[at]) | unsigned(data[at + 1]) << 8; };
    auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
    const std::uint32_t offset = u32(10), infoBytes = u32(14);
    if (infoBytes < 40)
        return std::nullopt;  // the old core header: the decoder's to judge
    const std::int32_t width = std::int32_t(u32(18)), height = std::int32_t(u32(22));
    const unsigned bits = u16(28);
    const std::uint32_t compression = u32(30);
    if (width <= 0 || height == 0 || height == INT32_MIN || (compression != 0 && compression != 3))
        return std::nullopt;
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) /
    // 32 * 4 gives 12 bytes.
    const std::uint64_t rowBytes = (std::uint64_t(width) * bits + 31) / 32 * 4;
    // A negative height marks rows stored top first; only its magnitude counts here.
    const std::uint64_t rows = std::uint64_t(height < 0 ? -std::int64_t(height) : height);
    if (std::uint64_t(offset) + rowBytes * rows > size)
        return "the BMP holds fewer rows than its header counts (the file is cut short)";
    return std::nullopt;
}

std::vector<std::string> makeMarkerNames(const std::vector<std::string>& paths,
                                         const std::vector<std::size_t>& capacities)
{
    const std::size_t count = paths.size();
    std::vector<std::vector<std::string>> parts(count);
    std::vector<std::size_t> used(count);
    std::vector<std::string> names(count);
    for (std::size_t i = 0; i < count; ++i) {
        parts[i] = split(paths[i]);
        used[i] = std::min<std::size_t>(2, parts[i].size());
    }
    // More folders in front of every name shared, while any of its images has
    // more and the whole paths would tell them apart.
    for (bool grew = true; grew;) {
        grew = false;
        std::map<std::string, std::vector<std::size_t>> holders;
        for (std::size_t i = 0; i < count; ++i) {
            names[i] = fitted(tailName(parts[i], used[i]), capacities[i]);
            holders[names[i]].push_back(i);
        }
        for (const auto& [name, group] : holders) {
            std::set<std::string> whole;
            for (std::size_t i : group)
                whole.insert(tailName(parts[i], parts[i].size()));
            // Images whose whole paths also clean to one name, such as a/b.gif and a/b.pcx, gain
            // nothing from more folders and wait for the suffixes below.
            if (whole.size() < 2)
                continue;
            for (std::size_t i : group)
                if (used[i] < parts[i].size()) {
                    // Every image of the group grows, not just the later ones. Since no count
                    // passes the number of its path's parts, the passes come to an end.
                    ++used[i];
                    grew = true;
                }
        }
    }
    // What is still shared: the first path (in byte order) keeps the name, the
    // others take their extension, then a number, never one another name has.
    std::map<std::string, unsigned> holders;
    for (const std::string& name : names)
        ++holders[name];
    std::set<std::string> taken;
    // Names with a single holder are reserved before any suffix is given out, so a made-up name
    // cannot collide with them.
    for (const std::string& name : names)
        if (holders[name] == 1)
            taken.insert(name);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i)
        order[i] = i;
    // Sorting indices by path makes the choice of who keeps a name independent of the input order,
    // while results stay at their input positions.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return paths[a] < paths[b]; });
    for (std::size_t i : order) {
        if (holders[names[i]] == 1)
            continue;
        std::string name = names[i];
        const std::string extension = cleaned(extensionOf(paths[i]));
        // The first of a group finds its name free unless an earlier suffixed name took it. With
        // a/b.gif and a/b.pcx, the first keeps "a_b" and the second becomes "a_b_pcx". If that is
        // taken too, numbers go on the bare name, giving "a_b_2".
        if (taken.count(name) && !extension.empty())
            name = suffixed(names[i], extension, capacities[i]);
        // A marker of very few bytes may run out of names: none then.
        for (unsigned number = 2; taken.count(name) && !name.empty(); ++number)
            name = number > 99999 ? std::string() : suffixed(names[i], std::to_string(number), capacities[i]);
        taken.insert(name);
        names[i] = name;
    }
    return names;
}

std::string manifestLine(const std::vector<std::string>& fields)
{
    std::string line;
    for (const std::string& field : fields) {
        if (!line.empty())
            line += ',';
        if (field.find_first_of(",\"\r\n") == std::string::npos) {
            line += field;
            continue;
        }
        // Line breaks inside a field are kept as they are, so one record may span several lines of
        // text. The field 2" pipe is written as "2"" pipe".
        line += '"';
        for (char c : field)
            line += c == '"' ? std::string("\"\"") : std::string(1, c);
        line += '"';
    }
    return line + "\r\n";
}
