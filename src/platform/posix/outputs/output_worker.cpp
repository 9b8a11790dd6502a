#include "output_worker.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>

namespace {

struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    bool in_hand = false;  // a piece waits or is being worked on
    OutputWork piece{};
};

// Never freed: the thread waits on it until the process ends, and exit()
// must not destroy what it waits on.
Shared* shared = nullptr;
bool tried = false;
void (*do_work)(const OutputWork&) = nullptr;
thread_local bool on_worker = false;

// The views' work for a piece needs a few KiB of stack; a sanitizer's
// build more.
constexpr size_t STACK_SIZE = 1 << 20;

void* run(void*) {
    on_worker = true;
    std::unique_lock<std::mutex> hold(shared->lock);
    for (;;) {
        shared->changed.wait(hold, [] { return shared->in_hand; });
        const OutputWork piece = shared->piece;
        hold.unlock();
        do_work(piece);
        hold.lock();
        shared->in_hand = false;
        shared->changed.notify_all();
    }
    return nullptr;
}

bool has_second_processor() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) >= 2;
}

// Every signal stays with the main thread, whose sleeps and flags expect
// them: the worker is started with all of them blocked.
bool start() {
    if (!has_second_processor()) return false;
    shared = new Shared;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, STACK_SIZE);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, run, nullptr) == 0;
    pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) {
        delete shared;
        shared = nullptr;
    }
    return started;
}

}  // namespace

bool output_worker_ready(void (*work)(const OutputWork&)) {
    if (!tried) {
        tried = true;
        do_work = work;
        start();
    }
    return shared != nullptr;
}

void hand_to_output_worker(const OutputWork& piece) {
    std::unique_lock<std::mutex> hold(shared->lock);
    shared->changed.wait(hold, [] { return !shared->in_hand; });
    shared->piece = piece;
    shared->in_hand = true;
    shared->changed.notify_all();
}

void wait_for_output_worker() {
    if (shared == nullptr) return;
    std::unique_lock<std::mutex> hold(shared->lock);
    shared->changed.wait(hold, [] { return !shared->in_hand; });
}

bool on_output_worker() { return on_worker; }
