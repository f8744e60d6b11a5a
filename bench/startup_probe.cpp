// Starts a windowed program under the current X display and reports, from the
// outside, when its window was mapped and when it first showed content (the
// window's pixels no longer one colour), both in ms after the start, and the
// resident memory of the program and all its descendants once it settled.
//   bench_startup_probe SETTLE_MS PROGRAM [ARGS...]
// Prints one JSON object; ends the program's process group before it exits.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Parent of every process, from /proc.
std::map<int, int> parents() {
    std::map<int, int> out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* entry = readdir(proc)) {
        const int pid = static_cast<int>(std::strtol(entry->d_name, nullptr, 10));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        int ppid;
        rest >> state >> ppid;
        out[pid] = ppid;
    }
    closedir(proc);
    return out;
}

long rss_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// Samples 32 rows of the window (a whole image per poll would load the X
// server enough to slow the program being measured).
int content_percent(Display* display, Window window, int width, int height) {
    long differing = 0, sampled = 0;
    unsigned long first = 0;
    for (int row = 0; row < 32; ++row) {
        const int y = (height - 1) * row / 31;
        XImage* image = XGetImage(display, window, 0, y, width, 1, AllPlanes, ZPixmap);
        if (!image) return 0;
        if (row == 0) first = XGetPixel(image, 0, 0);
        for (int x = 0; x < width; x += 2, ++sampled)
            if (XGetPixel(image, x, 0) != first) ++differing;
        XDestroyImage(image);
    }
    return static_cast<int>(differing * 100 / sampled);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    char* end = nullptr;
    const int settle_ms = static_cast<int>(std::strtol(argv[1], &end, 10));
    if (*end != '\0' || settle_ms < 0) return 2;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    setpgid(child, child);

    Window window = 0;
    int width = 0, height = 0;
    double mapped = -1, painted = -1;
    int last_percent = -1;
    std::string steps;  // [ms, percent of samples differing] at each change
    while (ms_since(start) < 30000 && painted < 0) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || window) continue;
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, event.xmap.window, &attributes)) continue;
            if (attributes.override_redirect || attributes.width < 200 || attributes.height < 200) continue;
            window = event.xmap.window;
            width = attributes.width;
            height = attributes.height;
            mapped = ms_since(start);
        }
        if (window) {
            const int percent = content_percent(display, window, width, height);
            if (percent != last_percent) {
                steps += (steps.empty() ? "" : ", ") + std::string("[") +
                         std::to_string(static_cast<long>(ms_since(start))) + ", " + std::to_string(percent) + "]";
                last_percent = percent;
            }
            // More than 1 % of the sampled pixels differ from the corner.
            if (percent >= 1) painted = ms_since(start);
        }
        if (painted < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        int status;
        if (waitpid(child, &status, WNOHANG) == child) break;
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(settle_ms));
    // The program and everything it started (web and network processes).
    const auto tree = parents();
    std::set<int> family{child};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : tree)
            if (family.contains(ppid) && family.insert(pid).second) grew = true;
    }
    long total = 0;
    for (const int pid : family) total += rss_kib(pid);

    std::printf("{\"map_ms\": %.1f, \"paint_ms\": %.1f, \"rss_mib\": %.1f, \"processes\": %zu, \"steps\": [%s]}\n",
                mapped, painted, static_cast<double>(total) / 1024.0, family.size(), steps.c_str());
    std::fflush(stdout);
    for (const int pid : family) kill(pid, SIGKILL);
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
    return painted < 0 ? 1 : 0;
}
