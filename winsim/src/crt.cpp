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

struct OpenFile {
    winsim::SplitPath place;
    bool text = true;
    char* buffer = nullptr;  // open_memstream writes through these two
    size_t size = 0;
    size_t flushed = 0;  // bytes already handed to the file
};

// Hands what was written since the last flush to the simulated file.
void Deliver(OpenFile& open)
{
    std::string bytes;
    for (size_t i = open.flushed; i < open.size; i++) {
        // Text mode writes every line feed as carriage return and line feed.
        if (open.text && open.buffer[i] == '\n')
            bytes += '\r';
        bytes += open.buffer[i];
    }
    open.flushed = open.size;
    if (winsim::FileNode* node = Current().files.Find(open.place))
        node->content += bytes;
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
    Deliver(*open);
    free(open->buffer);
    if (winsim::FileNode* node = Current().files.Find(open->place)) {
        if (node->openByProgram > 0)
            node->openByProgram--;
    }
    return result;
}

int WsFflush(FILE* file)
{
    auto it = OpenFiles().find(file);
    int result = fflush(file);
    if (it != OpenFiles().end())
        Deliver(*it->second);
    return result;
}
