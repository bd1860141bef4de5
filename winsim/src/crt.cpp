// The C runtime's console and file calls, landing on the simulated machine.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "file_paths.h"
#include "winsim/crt.h"
#include "winsim/machine.h"

// crt.h renames the runtime calls for the program; here the real ones are needed.
#undef printf
#undef fopen
#undef fclose
#undef fflush
#undef fwrite
#undef ferror

using winsim::Current;

int WsPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    char* text = nullptr;
    int length = vasprintf(&text, format, args);
    va_end(args);
    if (length < 0)
        return -1;
    Current().console.append(text, static_cast<size_t>(length));
    free(text);
    return length;
}

namespace {

// The runtime's stream buffer: what is written waits there until it is full or flushed.
const size_t kBufferSize = 4096;

struct OpenFile {
    winsim::SplitPath place;
    bool text = true;
    char* buffer = nullptr;  // open_memstream writes through these two
    size_t size = 0;
    size_t flushed = 0;   // bytes already handed to the file
    bool failed = false;  // the stream's error indicator
};

// Hands what was written since the last flush to the simulated file; *landed counts the
// bytes the drive took. On a drive that fills up the rest is lost, as the runtime drops
// a buffer it could not write, and the stream's error indicator is set.
bool Deliver(OpenFile& open, size_t* landed = nullptr)
{
    winsim::FileNode* node = Current().files.Find(open.place);
    uint64_t free = node ? Current().files.FreeBytes(open.place.drive) : UINT64_MAX;
    std::string bytes;
    size_t at = open.flushed;
    for (; at < open.size; at++) {
        // Text mode writes every line feed as carriage return and line feed.
        bool pair = open.text && open.buffer[at] == '\n';
        if (bytes.size() + (pair ? 2 : 1) > free)
            break;
        if (pair)
            bytes += '\r';
        bytes += open.buffer[at];
    }
    if (landed)
        *landed = at - open.flushed;
    bool whole = at == open.size;
    open.flushed = open.size;
    if (node)
        node->content += bytes;
    if (!whole)
        open.failed = true;
    return whole;
}

std::map<FILE*, std::unique_ptr<OpenFile>>& OpenFiles()
{
    static std::map<FILE*, std::unique_ptr<OpenFile>> files;
    return files;
}

}  // namespace

FILE* WsFopen(const char* ansiPath, const char* mode)
{
    winsim::Machine& m = Current();
    // Only the writing modes are served; the program never reads a file this way.
    if (!ansiPath || !mode || (mode[0] != 'a' && mode[0] != 'w')) {
        errno = EINVAL;
        return nullptr;
    }
    // The runtime opens the file through the A file calls' path rules, "\\?\" paths too.
    winsim::files::CallPath path;
    if (!winsim::files::TakePath(ansiPath, &path)) {
        errno = ENOENT;
        return nullptr;
    }
    std::string leaf;
    winsim::FileNode* parent = m.files.FindParent(path.split, &leaf);
    if (!parent) {
        errno = ENOENT;
        return nullptr;
    }
    if (m.TakeFault("fopen", ansiPath)) {
        errno = EACCES;
        return nullptr;
    }
    winsim::FileNode* node = m.files.Find(path.split);
    if (node && (node->directory || node->locked || (node->attributes & FILE_ATTRIBUTE_READONLY))) {
        errno = EACCES;
        return nullptr;
    }
    if (!node) {
        auto created = std::make_unique<winsim::FileNode>();
        created->name = leaf;
        node = created.get();
        parent->children.emplace(leaf, std::move(created));
    } else if (mode[0] == 'w') {
        node->content.clear();
    }
    auto open = std::make_unique<OpenFile>();
    open->place = path.split;
    open->text = strchr(mode, 'b') == nullptr;
    FILE* file = open_memstream(&open->buffer, &open->size);
    if (!file)
        return nullptr;
    node->openByProgram++;
    OpenFiles()[file] = std::move(open);
    return file;
}

int WsFclose(FILE* file)
{
    auto it = OpenFiles().find(file);
    if (it == OpenFiles().end())
        return fclose(file);
    std::unique_ptr<OpenFile> open = std::move(it->second);
    OpenFiles().erase(it);
    int result = fclose(file);
    bool delivered = Deliver(*open);
    free(open->buffer);
    if (winsim::FileNode* node = Current().files.Find(open->place)) {
        if (node->openByProgram > 0)
            node->openByProgram--;
    }
    return delivered ? result : EOF;
}

int WsFflush(FILE* file)
{
    auto it = OpenFiles().find(file);
    int result = fflush(file);
    if (it != OpenFiles().end() && !Deliver(*it->second))
        return EOF;
    return result;
}

size_t WsFwrite(const void* data, size_t size, size_t count, FILE* file)
{
    auto it = OpenFiles().find(file);
    if (it == OpenFiles().end())
        return fwrite(data, size, count, file);
    OpenFile& open = *it->second;
    // The memory stream shows its size after a flush of its own.
    fflush(file);
    size_t start = open.size;
    size_t written = fwrite(data, size, count, file);
    fflush(file);
    if (open.size - open.flushed < kBufferSize)
        return written;
    // A full buffer is written at once; the items of this call that did not land were not written.
    size_t from = open.flushed;
    size_t landed = 0;
    if (Deliver(open, &landed) || !size)
        return written;
    size_t ours = from + landed > start ? from + landed - start : 0;
    return ours / size < written ? ours / size : written;
}

int WsFerror(FILE* file)
{
    auto it = OpenFiles().find(file);
    if (it != OpenFiles().end() && it->second->failed)
        return 1;
    return ferror(file);
}
