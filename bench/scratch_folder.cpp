/*
 * Makes a temporary folder and keeps its name, its files and the child processes in process-wide
 * tables that a signal handler can read. Creating the folder and asking for file paths fill the
 * tables, and normal removal clears them. The handler kills or deletes what is still listed. The
 * tables hold one folder, so only one may exist at a time.
 */
#include "scratch_folder.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>

namespace {

// What the signal handler removes lives in fixed arrays: it may only make
// async-signal-safe calls, and these never allocate.
constexpr int MAX_CHILDREN = 4;
constexpr int MAX_FILES = 16;
constexpr size_t MAX_PATH = 512;

volatile pid_t children[MAX_CHILDREN];
char files[MAX_FILES][MAX_PATH];
volatile sig_atomic_t file_in_use[MAX_FILES];
char folder[MAX_PATH];
volatile sig_atomic_t folder_in_use = 0;

void on_stopping_signal(int signal_number) {
    // Zero marks a free slot and must be skipped: kill with pid 0 would signal the whole process
    // group.
    for (int i = 0; i < MAX_CHILDREN; ++i)
        if (children[i] > 0) kill(children[i], SIGKILL);
    for (int i = 0; i < MAX_FILES; ++i)
        if (file_in_use[i]) unlink(files[i]);
    // Comes after the files, because rmdir removes only an empty folder.
    if (folder_in_use) rmdir(folder);
    // With the default action back, raising the signal again ends the process as killed by it,
    // which its parent can see.
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

int find_file(const std::string& path) {
    for (int i = 0; i < MAX_FILES; ++i)
        if (file_in_use[i] && path == files[i]) return i;
    return -1;
}

void remember_file(const std::string& path) {
    if (find_file(path) >= 0 || path.size() >= MAX_PATH) return;
    for (int i = 0; i < MAX_FILES; ++i) {
        if (file_in_use[i]) continue;
        memcpy(files[i], path.c_str(), path.size() + 1);
        // Set last, so that a signal during the copy finds the slot still free.
        file_in_use[i] = 1;
        return;
    }
}

void forget_file(const std::string& path) {
    int i = find_file(path);
    if (i >= 0) file_in_use[i] = 0;
}

}  // namespace

void install_cleanup_on_signals() {
    struct sigaction action {};
    action.sa_handler = on_stopping_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

void remember_child(pid_t pid) {
    for (int i = 0; i < MAX_CHILDREN; ++i) {
        if (children[i] > 0) continue;
        children[i] = pid;
        return;
    }
}

void forget_child(pid_t pid) {
    for (int i = 0; i < MAX_CHILDREN; ++i)
        if (children[i] == pid) children[i] = 0;
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;
    for (int i = 0; i < MAX_FILES; ++i) {
        if (!file_in_use[i]) continue;
        unlink(files[i]);
        file_in_use[i] = 0;
    }
    folder_in_use = 0;
    if (rmdir(path_.c_str()) != 0)
        std::fprintf(stderr, "quayscope_bench: cannot remove %s: %s\n", path_.c_str(), strerror(errno));
}

bool ScratchFolder::create(std::string& error) {
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quayscope-bench.XXXXXX";
    // Leaves room for file names: a folder of at most 479 bytes, a slash and a 31-byte name make
    // 511, plus the terminator.
    if (pattern.size() >= MAX_PATH - 32) {
        error = "the temporary folder's name is too long: " + pattern;
        return false;
    }
    // Writes the real name over the X's in place.
    if (!mkdtemp(&pattern[0])) {
        error = "cannot make a temporary folder " + pattern + ": " + strerror(errno);
        return false;
    }
    path_ = pattern;
    memcpy(folder, path_.c_str(), path_.size() + 1);
    folder_in_use = 1;
    return true;
}

std::string ScratchFolder::file(const char* name) {
    std::string path = path_ + "/" + name;
    remember_file(path);
    return path;
}

void ScratchFolder::remove_file(const std::string& path) {
    // Deleted before it is forgotten, so a signal in between still finds it listed.
    unlink(path.c_str());
    forget_file(path);
}
