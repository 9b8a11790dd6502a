// A second thread for the work on the monitor's output: while a capture is
// replayed as fast as it goes, the monitor's loop fills one buffer of its
// text while the views read the one before back and write their lines.
// One piece of work is in hand at a time, in the order handed over, and
// everything it touches belongs to the thread until wait_for_output_worker
// returns.
#pragma once

struct OutputWork {
    const void* piece;  // what the work function takes it to be
};

// Starts the thread the first time, to run work for each piece handed
// over. False where it cannot help (a single processor) or could not
// start: the caller then does the work itself.
bool output_worker_ready(void (*work)(const OutputWork&));

// Hands the piece over once the one before it is done, and returns.
void hand_to_output_worker(const OutputWork& piece);

// Returns once everything handed over is done.
void wait_for_output_worker();

// True on the worker's own thread.
bool on_output_worker();
