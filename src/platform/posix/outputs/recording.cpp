/*
 * Writes raw bytes to a newly created file with plain write calls and no buffer of its own.
 * open_recording sets the descriptor that record_bytes and abandon_recording test: while it is -1,
 * both do nothing.
 */
#include "recording.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace {

int record_fd = -1;
// Only the pointer is kept, so the caller's string must outlive the recording: abandon_recording
// unlinks through it.
const char* record_path = nullptr;
unsigned long long recorded = 0;
int record_error = 0;

}  // namespace

bool open_recording(const char* path, bool* exists, std::string* reason) {
    // O_EXCL: an earlier session's recording stays as it is.
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    *exists = fd < 0 && errno == EEXIST;
    if (fd < 0) {
        *reason = *exists ? "exists already, and a recording is never overwritten" : strerror(errno);
        return false;
    }
    record_fd = fd;
    record_path = path;
    return true;
}

bool record_bytes(const uint8_t* bytes, size_t length) {
    if (record_fd < 0) return true;
    while (length > 0) {
        ssize_t n = write(record_fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            record_error = n < 0 ? errno : EIO;
            return false;
        }
        // A short write is no failure: the loop goes on with the rest.
        bytes += n;
        length -= static_cast<size_t>(n);
        recorded += static_cast<unsigned long long>(n);
    }
    return true;
}

const char* recording_path() { return record_path; }

int recording_error() { return record_error; }

void abandon_recording() {
    if (record_fd < 0) return;
    close(record_fd);
    record_fd = -1;
    // A file that got even one byte is kept.
    if (recorded == 0) unlink(record_path);
}
