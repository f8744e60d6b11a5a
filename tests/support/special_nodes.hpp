#pragma once
// Entries that hold no file's content (a FIFO, a UNIX socket, a device node, a
// folder), made by a test in its own folder, and what tells that the same one
// is still in place after a write aimed at it.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace halvorn::test {

enum class NodeKind : std::uint8_t { fifo, socket, device, folder };

struct NodeCase {
    const char* name;
    NodeKind kind;
    const char* write_error;  // what a write in its place fails with
};

// One of each kind. The device node is made afresh with the null device's
// numbers: never the system's own node.
inline constexpr NodeCase NODE_CASES[] = {
    {"a FIFO", NodeKind::fifo, "Invalid argument (os error 22)"},
    {"a UNIX socket", NodeKind::socket, "Invalid argument (os error 22)"},
    {"a device node", NodeKind::device, "Invalid argument (os error 22)"},
    {"a folder", NodeKind::folder, "Is a directory (os error 21)"},
};

// Makes the node at `path`, and its folder; throws where it cannot.
void make_node(NodeKind kind, const std::filesystem::path& path);

// The entry itself (links not followed): its type, its file system and
// inode, and a device node's numbers.
struct NodeIdentity {
    mode_t type = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    dev_t rdev = 0;
    bool operator==(const NodeIdentity&) const = default;
};
// Throws when nothing is there.
NodeIdentity identity_of(const std::filesystem::path& path);

// A chain of two links, as a player's may be: `from` leads, by a relative
// link, to a link beside it that leads to `to` by its absolute path.
void link_chain(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace halvorn::test
