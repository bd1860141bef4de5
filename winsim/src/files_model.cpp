// The simulated file system: drives, a case-insensitive tree of Unicode names, links.
#include <cctype>
#include <cstdint>
#include <vector>

#include "winsim/machine.h"

namespace winsim {

namespace {

std::string AttributeLetters(DWORD attributes)
{
    std::string letters;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        letters += 'R';
    if (attributes & FILE_ATTRIBUTE_HIDDEN)
        letters += 'H';
    if (attributes & FILE_ATTRIBUTE_SYSTEM)
        letters += 'S';
    if (attributes & FILE_ATTRIBUTE_ARCHIVE)
        letters += 'A';
    return letters.empty() ? "-" : letters;
}

void ListTree(const FileNode* node, const std::string& path, std::string* out)
{
    for (const auto& entry : node->children) {
        const FileNode* child = entry.second.get();
        std::string childPath = path + "\\" + child->name;
        if (!child->target.empty()) {
            *out += "link " + AttributeLetters(child->attributes) + " " + childPath + " => " + child->target + "\n";
            continue;
        }
        *out += std::string(child->directory ? "dir " : (child->locked ? "locked " : "file ")) +
                AttributeLetters(child->attributes & ~FILE_ATTRIBUTE_DIRECTORY) + " " + childPath + "\n";
        if (child->directory)
            ListTree(child, childPath, out);
    }
}

}  // namespace

FileSystem::FileSystem()
{
    auto root = std::make_unique<FileNode>();
    root->name = "C:";
    root->directory = true;
    root->attributes = FILE_ATTRIBUTE_DIRECTORY;
    drives_['C'] = std::move(root);
}

SplitPath FileSystem::Split(const std::string& path)
{
    SplitPath split;
    // Split returns an invalid result unless the path starts with a letter and a colon. "C:" alone
    // is valid and has no parts. The drive is upper-cased, and the letter as typed is kept in
    // driveAsWritten. A trailing separator counts only past "C:\", so the root itself never has
    // one.
    if (path.size() < 2 || !std::isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':')
        return split;
    if (path.size() > 2 && path[2] != '\\' && path[2] != '/')
        return split;  // drive-relative paths are not used by the program
    split.driveAsWritten = path[0];
    split.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    split.trailingSeparator = path.size() > 3 && (path.back() == '\\' || path.back() == '/');
    std::string part;
    // The loop runs one step past the end and treats that step as a backslash, so the last
    // component is flushed by the same code as the others.
    for (size_t i = 2; i <= path.size(); i++) {
        char c = i < path.size() ? path[i] : '\\';
        if (c == '\\' || c == '/') {
            // The last component loses its trailing dots and spaces, as the system's path rules say.
            if (i == path.size() && part != "." && part != "..") {
                while (!part.empty() && (part.back() == '.' || part.back() == ' '))
                    part.pop_back();
            }
            if (part == "..") {
                // A ".." at the drive root has nothing to pop and is ignored, so "C:\..\x" becomes
                // {"x"}.
                if (!split.parts.empty())
                    split.parts.pop_back();
            } else if (!part.empty() && part != ".") {
                split.parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    split.valid = true;
    return split;
}

namespace {

bool IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

// A directory and a relative name below it, with one backslash between them.
std::string Below(const std::string& directory, const std::string& name)
{
    // An empty name returns the directory as is. A backslash is added only when the directory does
    // not already end in a separator, so Below("C:\run\", "x") is "C:\run\x".
    if (name.empty())
        return directory;
    return directory + (!directory.empty() && IsSeparator(directory.back()) ? "" : "\\") + name;
}

}  // namespace

std::string FileSystem::Absolute(const std::string& path) const
{
    if (path.empty())
        return path;
    // There are four cases. An absolute "X:\..." is returned unchanged. "X:rest" goes under that
    // drive's directory. A rooted "\rest" takes the first two characters of currentDirectory.
    // Anything else goes below currentDirectory. An empty path stays empty, and Split rejects it.
    bool drive = path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
    if (drive && path.size() > 2 && IsSeparator(path[2]))
        return path;
    // The drive's directory with a backslash after it, then the rest: "C:" alone is the
    // directory with that backslash ("C:\run\").
    if (drive) {
        std::string directory = DriveDirectory(path[0]);
        return (!directory.empty() && IsSeparator(directory.back()) ? directory : directory + "\\") + path.substr(2);
    }
    if (IsSeparator(path[0]))
        return currentDirectory.substr(0, 2) + path;
    return Below(currentDirectory, path);
}

std::string FileSystem::DriveDirectory(char drive) const
{
    // There are three sources in order: the current directory when it is on the same drive (the
    // letters are compared without case), then the "=X:" environment entry keyed by the upper-case
    // letter, then the drive's root written with the letter as passed. So 'd' with neither source
    // gives "d:\".
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive)));
    if (!currentDirectory.empty() && std::toupper(static_cast<unsigned char>(currentDirectory[0])) == letter)
        return currentDirectory;
    if (environment_) {
        auto variable = environment_->find(std::string("=") + letter + ":");
        if (variable != environment_->end() && !variable->second.empty())
            return variable->second;
    }
    return std::string(1, drive) + ":\\";
}

namespace {

// Links that lead to links: the system gives up after a bounded number, and so do we.
int g_followDepth = 0;
const int kMaxFollow = 32;

FileNode* Child(const FileNode* dir, const std::string& part)
{
    // First the exact key is tried. If it fails, names are upper-cased and compared with each
    // child's short name in the map's order, and the first match wins. Children with no short name
    // never match this way.
    auto child = dir->children.find(part);
    if (child != dir->children.end())
        return child->second.get();
    std::string upper = UpperName(part);
    for (const auto& entry : dir->children) {
        if (!entry.second->shortName.empty() && UpperName(entry.second->shortName) == upper)
            return entry.second.get();
    }
    return nullptr;
}

}  // namespace

FileNode* FileSystem::Follow(FileNode* node) const
{
    // A null node or a node that is not a link comes back unchanged. A link's target path is
    // found, and the result is followed again if it is itself a link. It must end at a directory:
    // a link to a file, a missing path or a chain longer than kMaxFollow yields null, so a cycle
    // such as A => B => A ends as "not found".
    if (!node || node->target.empty())
        return node;
    if (g_followDepth >= kMaxFollow)
        return nullptr;
    g_followDepth++;
    FileNode* target = Follow(Find(node->target));
    g_followDepth--;
    return target && target->directory ? target : nullptr;
}

FileNode* FileSystem::Find(const std::string& path) const
{
    return Find(Split(Absolute(path)));
}

FileNode* FileSystem::Find(const SplitPath& split) const
{
    if (!split.valid)
        return nullptr;
    auto drive = drives_.find(split.drive);
    if (drive == drives_.end())
        return nullptr;
    FileNode* node = drive->second.get();
    // Links are followed only before stepping into a component, and the final node is returned as
    // stored. Callers that want what a link leads to must call Follow themselves. With no parts,
    // this returns the drive root.
    for (const std::string& part : split.parts) {
        node = Follow(node);
        if (!node || !node->directory)
            return nullptr;
        node = Child(node, part);
        if (!node)
            return nullptr;
    }
    return node;
}

FileNode* FileSystem::FindParent(const std::string& path, std::string* leaf) const
{
    return FindParent(Split(Absolute(path)), leaf);
}

FileNode* FileSystem::FindParent(const SplitPath& split, std::string* leaf) const
{
    // The drive root has no parent, so it yields null and leaves leaf untouched. Otherwise leaf is
    // written even when the parent lookup then fails. The parent is followed, so a leaf under a
    // link lands in the link's target.
    if (!split.valid || split.parts.empty())
        return nullptr;
    *leaf = split.parts.back();
    SplitPath parent = split;
    parent.parts.pop_back();
    FileNode* node = Follow(Find(parent));
    return node && node->directory ? node : nullptr;
}

FileNode* FileSystem::AddDirectory(const std::string& path, DWORD attributes)
{
    SplitPath split = Split(Absolute(path));
    if (!split.valid)
        return nullptr;
    // Every missing level is created here, the drive root included. The lookup is by exact key,
    // without short names or links.
    std::unique_ptr<FileNode>& drive = drives_[split.drive];
    if (!drive) {
        drive = std::make_unique<FileNode>();
        drive->name = std::string(1, split.drive) + ":";
        drive->directory = true;
        drive->attributes = FILE_ATTRIBUTE_DIRECTORY;
    }
    FileNode* node = drive.get();
    for (const std::string& part : split.parts) {
        auto child = node->children.find(part);
        if (child == node->children.end()) {
            auto created = std::make_unique<FileNode>();
            created->name = part;
            created->directory = true;
            created->attributes = FILE_ATTRIBUTE_DIRECTORY;
            child = node->children.emplace(part, std::move(created)).first;
        }
        node = child->second.get();
    }
    // Only the final node takes the given attributes, with the directory bit always added. Any
    // existing node at that path is overwritten too. The drive root keeps plain
    // FILE_ATTRIBUTE_DIRECTORY.
    if (node != drive.get())
        node->attributes = attributes | FILE_ATTRIBUTE_DIRECTORY;
    return node;
}

FileNode* FileSystem::AddFile(const std::string& path, const std::string& content, DWORD attributes)
{
    SplitPath split = Split(Absolute(path));
    if (!split.valid || split.parts.empty())
        return nullptr;
    // This rebuilds the parent as "X:\a\b\". The trailing backslash is harmless because Split
    // drops the empty component.
    std::string parentPath = std::string(1, split.drive) + ":\\";
    for (size_t i = 0; i + 1 < split.parts.size(); i++)
        parentPath += split.parts[i] + "\\";
    // An existing parent keeps its attributes; only missing ones are made, as plain directories.
    FileNode* parent = Follow(Find(parentPath));
    if (!parent || !parent->directory)
        parent = AddDirectory(parentPath);
    auto file = std::make_unique<FileNode>();
    file->name = split.parts.back();
    // Zero attributes become FILE_ATTRIBUTE_NORMAL, so a stored file never has a value of 0.
    file->attributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    file->content = content;
    FileNode* result = file.get();
    // The erase is needed because emplace leaves an existing entry in place, and the new node
    // would be destroyed, leaving result dangling. As a result, a file, directory or link of the
    // same key is replaced, subtree and all.
    parent->children.erase(file->name);
    parent->children.emplace(file->name, std::move(file));
    return result;
}

FileNode* FileSystem::AddLink(const std::string& path, const std::string& target, DWORD attributes)
{
    SplitPath split = Split(Absolute(path));
    if (!split.valid || split.parts.empty())
        return nullptr;
    // A link is a directory node carrying REPARSE_POINT and a target path. Clearing children drops
    // anything that was below this path. The target is kept as text and resolved by Follow on each
    // lookup, so it may name something that does not exist yet.
    FileNode* node = AddDirectory(path, attributes | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    node->children.clear();
    node->target = target;
    return node;
}

void FileSystem::Lock(const std::string& path, bool locked)
{
    // A missing path is ignored. The path is not followed at its end, so locking a link marks the
    // link node itself.
    if (FileNode* node = Find(path))
        node->locked = locked;
}

bool FileSystem::IsDirectory(const std::string& path) const
{
    FileNode* node = Find(path);
    return node && node->directory;
}

DWORD FileSystem::Attributes(const std::string& path) const
{
    FileNode* node = Find(path);
    // For a link, this is the link node's own attributes, REPARSE_POINT included, not its
    // target's.
    return node ? node->attributes : INVALID_FILE_ATTRIBUTES;
}

std::string FileSystem::Content(const std::string& path) const
{
    FileNode* node = Find(path);
    // A missing path and a directory both give "", the same as an empty file.
    return node ? node->content : "";
}

bool FileSystem::Remove(FileNode* parent, const std::string& leaf)
{
    // The leaf is matched by exact key only. Erasing it destroys the node's whole subtree, so
    // pointers into it must not be used afterward. parent must not be null.
    return parent->children.erase(leaf) != 0;
}

void FileSystem::SetCapacity(char drive, uint64_t bytes)
{
    // The key is the upper-case letter, so 'c' and 'C' set the same drive.
    capacity_[static_cast<char>(std::toupper(static_cast<unsigned char>(drive)))] = bytes;
}

uint64_t FileSystem::UsedBytes(char drive) const
{
    auto root = drives_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(drive))));
    if (root == drives_.end())
        return 0;
    // A link has no children of its own: what it leads to is counted where it lies.
    uint64_t used = 0;
    // The walk is iterative and uses an explicit stack, adding every node's content size. A drive
    // that does not exist uses 0 bytes.
    std::vector<const FileNode*> stack = {root->second.get()};
    while (!stack.empty()) {
        const FileNode* node = stack.back();
        stack.pop_back();
        used += node->content.size();
        for (const auto& child : node->children)
            stack.push_back(child.second.get());
    }
    return used;
}

uint64_t FileSystem::FreeBytes(char drive) const
{
    auto capacity = capacity_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(drive))));
    if (capacity == capacity_.end())
        return UINT64_MAX;
    uint64_t used = UsedBytes(drive);
    // Used space above capacity clamps to 0: capacity 100 with 130 used gives 0, not a wrapped
    // value. A drive with no capacity set reports UINT64_MAX.
    return used < capacity->second ? capacity->second - used : 0;
}

std::string FileSystem::Listing(const std::string& under) const
{
    std::string out;
    if (!under.empty()) {
        if (FileNode* node = Find(under)) {
            SplitPath split = Split(under);
            std::string path = std::string(1, split.drive) + ":";
            for (const std::string& part : split.parts)
                path += "\\" + part;
            // A file or a link named as the starting point lists nothing. Only a real directory's
            // contents are printed.
            if (node->directory && node->target.empty())
                ListTree(node, path, &out);
        }
        return out;
    }
    // With no starting point, every drive is listed from its root, in the map's drive order.
    for (const auto& drive : drives_)
        ListTree(drive.second.get(), drive.second->name, &out);
    return out;
}

}  // namespace winsim
