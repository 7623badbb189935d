// Reading a terminal key by key so that Ctrl-C always ends the wait. Ctrl-C makes the
// terminal drop the input it holds, so a key announced as ready may be gone by the time it
// is read: keys are read from a non-blocking descriptor, and a read that finds nothing
// waits again, where the noted Ctrl-C ends it.
#pragma once

namespace tsh {

// What read_key_byte returns besides a byte (0 to 255).
constexpr int kKeyByteEnd = -1;          // end of input, a read error, or the time passed
constexpr int kKeyByteInterrupted = -2;  // Ctrl-C was noted (the note is kept for the caller)

// How a key read waits for its terminal: wait_for_input (termination.h), or a stand-in.
using KeyWait = int (*)(int fd, int timeout_ms);

// The terminal open on `fd`, opened a second time, read-only and non-blocking, for
// reading keys: the flag stays off the open file that `fd` shares with the parent
// process and with the commands the shell starts. -1 when it cannot be opened.
int open_key_descriptor(int fd);

// The next byte from `fd`, a terminal open non-blocking, once `wait` reports it ready;
// kKeyByteInterrupted when Ctrl-C is noted before or during the wait, kKeyByteEnd at the
// end of input, on a read error or when `timeout_ms` (>= 0) passes. Input the terminal
// dropped between the wait and the read is waited for again.
int read_key_byte(int fd, int timeout_ms, KeyWait wait);

}  // namespace tsh
