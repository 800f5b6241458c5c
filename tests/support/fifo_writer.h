// A process that pipes a file into a FIFO, as the tests of the programs need one: the FIFO is the
// program's input, side file or output name, and this end writes what the program reads.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

namespace test_support {

// Starts a thread that opens the FIFO `path` for writing once its reader has it open (waiting up
// to 30 s, so that a program that never opens it leaves no thread behind for ever), writes
// `bytes` and closes it. With `pauseAfter` below bytes.size(), it stops after writing that many
// bytes (0: before any) until the reader has closed its end (it has ended, say), and then tries
// the rest, as a writer that stalls does. A reader that leaves early makes the writes fail,
// without a signal. The caller joins the thread.
std::thread writeFifo(const std::string& path, std::string bytes,
                      std::size_t pauseAfter = std::string::npos);

}  // namespace test_support
