#include "platform/temp_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os_error.hpp"
#include "platform/scope_guard.hpp"
#include "platform/text.hpp"

namespace halvorn::platform {

struct TempFile::Live {
    std::filesystem::path path;
    // Held for the rename over the target and for each removal of the name
    // (its writer's or the exit's), so that each finds the name as the other
    // left it. No other file's writer ever waits for it.
    std::mutex mutex;
    // The name is the target's now.
    bool renamed = false;
    // The name is gone, removed by its writer or by the exit; once the exit
    // has removed it, the file is no longer this writer's.
    std::atomic<bool> removed = false;
};

namespace {

constexpr std::string_view TEMP_SUFFIX = ".launcher-temp";
constexpr std::string_view CLOSING_TEXT = "the launcher is closing";

// The process's live temporaries, for the exit's clean-up. Its lock is held
// only to count a creation in or out and to add or drop an entry, never across
// a file's creation or rename, so writers do not wait for each other here. The
// exit waits for the creations under way, so that it either refuses a new
// file or finds it.
class LiveTemps {
public:
    // A creation begins; false once the exit has begun.
    bool begin_creation() {
        std::lock_guard lock(mutex_);
        if (closing_) return false;
        ++creating_;
        return true;
    }
    // The created file joins the registry; false once the exit has begun, and
    // the file is then its creator's to remove before the creation ends.
    bool add(TempFile::Live* live) {
        std::lock_guard lock(mutex_);
        if (closing_) return false;
        files_.insert(live);
        return true;
    }
    void end_creation() {
        {
            std::lock_guard lock(mutex_);
            --creating_;
        }
        created_.notify_all();
    }
    void drop(TempFile::Live* live) {
        std::lock_guard lock(mutex_);
        files_.erase(live);
    }
    // From now on nothing is added; the files being created are waited for,
    // then every live one that no rename has given to its target is removed.
    void remove_all() {
        std::unique_lock lock(mutex_);
        closing_ = true;
        created_.wait(lock, [this] { return creating_ == 0; });
        for (TempFile::Live* live : files_) {
            std::lock_guard held(live->mutex);
            if (live->renamed || live->removed) continue;
            live->removed = true;
            (void)::unlink(live->path.c_str());
        }
        files_.clear();
    }

private:
    std::mutex mutex_;
    std::condition_variable created_;
    bool closing_ = false;
    int creating_ = 0;
    std::unordered_set<TempFile::Live*> files_;
};

// Never destroyed: writers may still be running while the process ends.
LiveTemps& live_temps() {
    static LiveTemps& temps = *new LiveTemps;
    return temps;
}
// Where the folder's own limit cannot be read.
constexpr std::size_t USUAL_NAME_MAX = 255;

std::size_t name_limit(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : USUAL_NAME_MAX;
}

// 64-bit FNV-1a of the whole name, in hexadecimal: a shortened temporary name
// keeps targets apart that share their first bytes.
std::string name_digest(std::string_view name) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4) out[static_cast<std::size_t>(i)] = HEX[hash & 0xF];
    return out;
}

// ".{name}.{n}.launcher-temp"; when that would pass the folder's name limit,
// ".{front of the name}~{digest}.{n}.launcher-temp" within it, the front cut
// at a character boundary.
std::filesystem::path temp_path_within(const std::filesystem::path& target, int n, std::size_t limit) {
    const std::string name = target.filename().string();
    const std::string tail = "." + std::to_string(n) + std::string(TEMP_SUFFIX);
    if (1 + name.size() + tail.size() <= limit) return target.parent_path() / ("." + name + tail);
    const std::string digest = "~" + name_digest(name);
    const std::size_t room = 1 + digest.size() + tail.size();
    const std::string_view front = utf8_prefix(name, limit > room ? limit - room : 0);
    return target.parent_path() / ("." + std::string(front) + digest + tail);
}

bool same_inode(int fd, const std::filesystem::path& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Locks the file without waiting; false when another writer holds it.
bool try_lock(int fd) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// Removes a temporary that no live writer holds.
void remove_if_stale(const std::filesystem::path& candidate) {
    struct stat st {};
    // Anything but a regular file under such a name is not one of ours.
    if (::lstat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    const Fd fd(::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return;
    // Holding the lock, nobody else can remove or replace this name, so
    // the name checked is the name removed.
    if (try_lock(fd.get()) && same_inode(fd.get(), candidate)) (void)::unlink(candidate.c_str());
}

void remove_stale_temps_within(const std::filesystem::path& target, std::size_t limit) {
    for (int n = 0; n < TEMP_NAMES_PER_TARGET; ++n) remove_if_stale(temp_path_within(target, n, limit));
}

}  // namespace

std::filesystem::path temp_path_for(const std::filesystem::path& target, int n) {
    return temp_path_within(target, n, name_limit(target.parent_path()));
}

bool is_temp_name(std::string_view name) {
    // The leading dot and the suffix must not overlap (".launcher-temp" alone).
    if (name.size() <= TEMP_SUFFIX.size() + 1 || !name.starts_with('.') || !name.ends_with(TEMP_SUFFIX)) return false;
    name.remove_prefix(1);
    name.remove_suffix(TEMP_SUFFIX.size());
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    for (char c : name.substr(dot + 1))
        if (c < '0' || c > '9') return false;
    return true;
}

void remove_stale_temps(const std::filesystem::path& target) {
    remove_stale_temps_within(target, name_limit(target.parent_path()));
}

void TempSweep::clear_once(const std::filesystem::path& folder) {
    if (!cleared_.insert(folder.string()).second) return;
    std::vector<std::string> temps;
    {
        auto listing = DirStream::open(folder.empty() ? "." : folder.c_str());
        if (!listing) return;  // nothing there to clear, or nothing it could
        // A listing that breaks part-way clears what it found; the next
        // operation's sweep looks again.
        for (auto entry = listing->next(); entry && *entry; entry = listing->next())
            if (is_temp_name((*entry)->d_name)) temps.emplace_back((*entry)->d_name);
    }
    for (const auto& name : temps) remove_if_stale(folder / name);
}

void remove_live_temps_at_exit() { live_temps().remove_all(); }

TempFile::TempFile(std::unique_ptr<Live> live, FileWriter writer, Fd lock_fd)
    : live_(std::move(live)), writer_(std::move(writer)), lock_fd_(std::move(lock_fd)) {}

TempFile::TempFile(TempFile&& other) noexcept = default;

const std::filesystem::path& TempFile::path() const { return live_->path; }

Result<TempFile> TempFile::create_beside(const std::filesystem::path& target, std::optional<mode_t> mode,
                                         TempSweep* sweep) {
    const std::size_t limit = name_limit(target.parent_path());
    if (sweep)
        sweep->clear_once(target.parent_path());
    else
        remove_stale_temps_within(target, limit);
    // Counted in until the new file is registered or removed again, so the
    // exit either refuses it or finds it.
    LiveTemps& temps = live_temps();
    if (!temps.begin_creation()) return fail(std::string(CLOSING_TEXT));
    const ScopeGuard created([&] { temps.end_creation(); });
    for (int n = 0; n < TEMP_NAMES_PER_TARGET; ++n) {
        std::filesystem::path candidate = temp_path_within(target, n, limit);
        Fd fd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd) {
            // Another writer's live temporary, or anything else under that
            // name (a folder, a link): not ours to touch, so try the next.
            if (errno == EEXIST) continue;
            return fail(last_os_error_text());
        }
        // Between the creation and the lock a clean-up elsewhere may have
        // taken the new file for a stale one and removed it: then try the next name.
        if (!try_lock(fd.get()) || !same_inode(fd.get(), candidate)) continue;
        ScopeGuard abandon([&] { ::unlink(candidate.c_str()); });
        if (mode && ::fchmod(fd.get(), *mode) != 0) return fail(last_os_error_text());
        // A second descriptor of the same open file keeps the lock once the
        // writer has closed its own, until the rename.
        Fd lock_fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!lock_fd) return fail(last_os_error_text());
        auto live = std::make_unique<Live>();
        live->path = candidate;
        if (!temps.add(live.get())) return fail(std::string(CLOSING_TEXT));
        abandon.dismiss();
        return TempFile(std::move(live), FileWriter(std::move(fd)), std::move(lock_fd));
    }
    return fail("No free name for a temporary file beside " + target.filename().string() + ": " +
                os_error_text(EEXIST));
}

TempFile::~TempFile() {
    if (!live_) return;  // moved from
    writer_.reset();
    {
        // Still holding the file's lock: the name removed is this file's,
        // unless the rename or the exit has taken it already.
        std::lock_guard held(live_->mutex);
        if (!live_->renamed && !live_->removed) {
            live_->removed = true;
            ::unlink(live_->path.c_str());
        }
    }
    live_temps().drop(live_.get());
}

Result<> TempFile::write_all(std::string_view bytes) {
    if (live_->removed) return fail(std::string(CLOSING_TEXT));
    if (!writer_) return fail(std::string(COMMITTED_TEXT));
    return writer_->write_all(bytes);
}

Result<> TempFile::commit(const std::filesystem::path& target, bool durable) {
    if (!writer_) return fail(std::string(COMMITTED_TEXT));
    if (durable) TRY(writer_->flush_to_disk());
    auto finished = writer_->finish();
    writer_.reset();
    TRY(finished);
    {
        std::lock_guard held(live_->mutex);
        if (live_->removed) return fail(std::string(CLOSING_TEXT));
        TRY(rename_over(live_->path, target));
        live_->renamed = true;
    }
    live_temps().drop(live_.get());
    if (durable) {
        // The rename itself lives in the folder. A folder that cannot be
        // flushed changes nothing about the file already in place.
        std::filesystem::path folder = target.parent_path();
        if (folder.empty()) folder = ".";
        if (const auto dir = Fd::open(folder.c_str(), O_RDONLY | O_DIRECTORY)) (void)::fsync(dir->get());
    }
    return {};
}

}  // namespace halvorn::platform
