/*
 * Runs a batch of DOS commands in DOSBox, without display or sound, and brings back its log, the
 * files it made and a description of what went wrong. run_dosbox sets up a temporary folder as
 * drive C, starts the process, and lets run_to_end alternate between polling it and serving the
 * serial peer until it ends or its time is up. Process and folder are each owned by an object
 * whose destructor cleans up, and the process has to go first, as it writes into the folder.
 * Standard exceptions become the result's problem text and do not reach the caller.
 */
#include "dosbox_session.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "null_modem_peer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// How long one turn of the waiting loops sleeps or serves the peer, and so about how late an end
// is noticed.
constexpr int SERVE_INTERVAL_MS = 20;
constexpr std::chrono::seconds STOP_GRACE{3};

// A fresh folder under the system's temporary folder, removed with all
// that DOSBox left in it.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six X in place and creates the folder, so the pattern must be a
        // writable string, and afterwards it is the real path.
        std::string pattern = (fs::temp_directory_path() / "quayscope-dosbox-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder from " + pattern + ": " +
                                     std::strerror(errno));
        path_ = pattern;
    }
    ~TempFolder() {
        // The overload with an error code reports a failed removal without throwing, as a
        // destructor must not.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// DOSBox started in a process group of its own, killed with it if it is
// still running when this goes.
class DosboxProcess {
public:
    DosboxProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const fs::path& log) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // No terminal input: a read from standard input finds its end at once.
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The actions run in the order added, so standard error joins the log only because
        // standard output was opened on it before.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means a new group named after the child's own pid. stop() can then signal DOSBox
        // and what it started, without hitting the caller's group.
        posix_spawnattr_setpgroup(&attributes, 0);

        // These arrays only point into args and env, which live through the call below.
        std::vector<char*> argv = pointers(args);
        std::vector<char*> envp = pointers(env);
        // The error is the return value, not errno, and the program is looked up in PATH.
        int error = posix_spawnp(&pid_, args[0].c_str(), &actions, &attributes, argv.data(), envp.data());
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            pid_ = -1;
            throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error) +
                                     " (scripts/install-deps.sh installs dosbox)");
        }
    }
    ~DosboxProcess() {
        // Once the process has been waited for, pid_ is -1 and nothing is signalled: its number
        // may by then belong to another process.
        if (pid_ > 0) stop();
    }
    DosboxProcess(const DosboxProcess&) = delete;
    DosboxProcess& operator=(const DosboxProcess&) = delete;

    // True once DOSBox has ended; `status` is then its wait status.
    bool ended(int& status) {
        // WNOHANG gives 0 while DOSBox runs. A return of true has reaped it and set pid_ to -1, so
        // this must not be called again: waitpid on -1 would take any child.
        pid_t result = waitpid(pid_, &status, WNOHANG);
        if (result < 0) throw std::runtime_error(std::string("waitpid on dosbox: ") + std::strerror(errno));
        if (result == 0) return false;
        pid_ = -1;
        return true;
    }

    // SIGTERM first: DOSBox then quits as if its window were closed, and
    // its messages and the DOS files reach the disk.
    void stop() {
        // A negative pid addresses the whole process group.
        kill(-pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + STOP_GRACE;
        int status;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                // After the grace period the group is killed outright, and the wait may block,
                // since SIGKILL cannot be caught or ignored. The wait is still needed, or the
                // child would stay as a zombie.
                kill(-pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            usleep(SERVE_INTERVAL_MS * 1000);
        }
        pid_ = -1;
    }

private:
    static std::vector<char*> pointers(const std::vector<std::string>& strings) {
        std::vector<char*> result;
        // The cast only meets the signature of posix_spawnp, which does not change the strings.
        for (const std::string& s : strings) result.push_back(const_cast<char*>(s.c_str()));
        // The null pointer marks the end of both lists.
        result.push_back(nullptr);
        return result;
    }

    pid_t pid_ = -1;
};

std::string read_file(const fs::path& path) {
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    // Flushed here so that a full disk or a failed open is noticed; the stream's destructor would
    // hide it.
    if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// Batch files want CR LF.
std::string dos_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// The environment less anything that would point DOSBox or SDL at the
// user's configuration, display or sound.
std::vector<std::string> dosbox_environment(const fs::path& home) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string variable = *entry;
        std::string name = variable.substr(0, variable.find('='));
        // rfind with position 0 tests only the start of the name, so it is a prefix test.
        if (name == "HOME" || name == "DISPLAY" || name.rfind("SDL_", 0) == 0 || name.rfind("XDG_", 0) == 0)
            continue;
        env.push_back(variable);
    }
    // DOSBox keeps its own configuration in $HOME/.dosbox.
    env.push_back("HOME=" + home.string());
    // The dummy drivers let SDL start on a machine with no screen or sound device.
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");
    return env;
}

std::string describe_wait_status(int status) {
    // Ended by itself or by a signal: the status word packs both, and the macros tell them apart.
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

// Runs DOSBox until it ends or the time limit passes; the problem, if any.
std::string run_to_end(DosboxProcess& dosbox, const DosboxRun& run) {
    auto deadline = std::chrono::steady_clock::now() + run.time_limit;
    for (;;) {
        int status;
        // Asked before the deadline is looked at, so a run that ends just as its time runs out
        // still counts as ended.
        if (dosbox.ended(status)) {
            if (run.peer != nullptr) run.peer->serve(0);  // what DOSBox sent last
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "";
            return "dosbox ended with " + describe_wait_status(status);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            dosbox.stop();
            return "dosbox did not end within " + std::to_string(run.time_limit.count()) +
                   " s and was stopped: the batch never reached EXIT";
        }
        // With a peer, serving it takes the place of the sleep, so the serial line is attended to
        // in every turn.
        if (run.peer != nullptr)
            run.peer->serve(SERVE_INTERVAL_MS);
        else
            usleep(SERVE_INTERVAL_MS * 1000);
    }
}

}  // namespace

DosboxResult run_dosbox(const DosboxRun& run) {
    DosboxResult result;
    try {
        TempFolder folder;
        const fs::path drive_c = folder.path() / "c";
        const fs::path home = folder.path() / "home";
        const fs::path serial_conf = folder.path() / "serial.conf";
        const fs::path log = folder.path() / "dosbox.log";
        fs::create_directory(drive_c);
        fs::create_directory(home);
        // Programs land in the root of drive C under their own file names, where the batch can
        // call them without a path.
        for (const fs::path& program : run.programs) fs::copy_file(program, drive_c / program.filename());
        write_file(drive_c / "RUN.BAT", dos_lines(run.batch));
        // A later -conf overrides the settings of an earlier one.
        write_file(serial_conf, "[serial]\nserial1=" + run.serial1 + "\n");

        // The -c commands are carried out in order: the mount has to come before the change to C:,
        // and that before the batch. The quotes keep a path with spaces in one piece.
        std::vector<std::string> args = {"dosbox", "-conf", run.conf.string(), "-conf", serial_conf.string(),
                                         "-c", "MOUNT C \"" + drive_c.string() + "\"", "-c", "C:",
                                         // EXIT after CALL ends DOSBox even if RUN.BAT could not run.
                                         "-c", "CALL RUN.BAT", "-c", "EXIT"};
        {
            // The inner block ends the process before the log and the results are read, also when
            // run_to_end threw and DOSBox is still running.
            DosboxProcess dosbox(args, dosbox_environment(home), log);
            try {
                result.problem = run_to_end(dosbox, run);
            } catch (const std::exception& e) {
                // Caught here and not only outside, so that a failure while serving the peer still
                // leaves the log and the files to be collected.
                result.problem = e.what();
            }
        }
        result.log = read_file(log);
        // A result that the batch did not make is left out of files; that alone sets no problem.
        for (const std::string& name : run.results)
            if (fs::exists(drive_c / name)) result.files[name] = read_file(drive_c / name);
    } catch (const std::exception& e) {
        // Reached when the set-up, the start or the collecting fails; the log and files hold
        // whatever was read until then.
        result.problem = e.what();
    }
    return result;
}
