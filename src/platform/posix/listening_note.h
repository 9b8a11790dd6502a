// The first thing a user at a terminal is told: what quayscope listens
// on, and how to stop it. On standard error, and only when that is a
// terminal, so that saved output and logs stay as they are.
#pragma once

// Once, when the line is set up and listening begins.
void note_listening();

// --quiet: nothing on standard error for a clean run, at a terminal too.
void hold_back_listening_note();
