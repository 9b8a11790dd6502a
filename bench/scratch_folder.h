// A temporary folder for the benchmark's captures and the children's
// output, removed at the end, and also when the benchmark is stopped by
// Ctrl-C, SIGTERM or SIGHUP: a capture in it may be 100 MB, and some
// children run in sessions of their own, where the terminal's Ctrl-C does
// not reach them.
#pragma once

#include <sys/types.h>

#include <string>

// Once, before the first folder or child.
void install_cleanup_on_signals();

// Children that a stopping signal kills.
void remember_child(pid_t pid);
void forget_child(pid_t pid);

class ScratchFolder {
public:
    ScratchFolder() = default;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    // Under $TMPDIR, or /tmp. False, with the reason in error, when it
    // cannot be made.
    bool create(std::string& error);
    // The path of a file in the folder; the file is removed with the folder.
    std::string file(const char* name);
    // Removes one file now (a 100 MB capture once it has been measured).
    void remove_file(const std::string& path);

private:
    std::string path_;
};
