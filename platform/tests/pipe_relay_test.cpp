// The relays between a peer's pipe and a reader or writer: every byte passes while nobody asks
// to stop; once a stop is asked, a reader meets the end at once and a writer is never held by a
// peer that does not read. Each case runs under a watchdog, so that a wait without end fails.
#include "platform/pipe_relay.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace {

using platform::PipeRelay;

// Runs `body`, failing the process if it has not ended within 20 s.
void withinTime(const std::function<void()>& body) {
  std::promise<void> done;
  std::thread watchdog([ended = done.get_future()] {
    if (ended.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      std::fprintf(stderr, "the relay did not end\n");
      std::abort();
    }
  });
  body();
  done.set_value();
  watchdog.join();
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}

// Everything the descriptor gives, up to its end.
std::string readAll(int descriptor) {
  std::string got;
  char block[4096];
  for (ssize_t n; (n = read(descriptor, block, sizeof block)) > 0;) got.append(block, n);
  return got;
}

TEST(PipeRelay, BytesPassWholeAndAStopEndsTheWaitOnAPeer) {
  withinTime([] {
    const std::string bytes = pattern(300000);  // several times what a pipe holds
    std::atomic<bool> stop{false};
    const auto stopped = [&stop] { return stop.load(); };

    // In: the peer's bytes, then its end.
    int peer[2];
    ASSERT_EQ(pipe(peer), 0);
    {
      PipeRelay in(peer[0], PipeRelay::Direction::kIn, stopped, true);
      std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size();) {
          const ssize_t n = write(peer[1], bytes.data() + at, bytes.size() - at);
          if (n <= 0) break;
          at += static_cast<std::size_t>(n);
        }
        close(peer[1]);
      });
      EXPECT_EQ(readAll(in.descriptor()), bytes);
      writer.join();
    }
    // In: a peer that stalls (open, silent) ends at the stop.
    ASSERT_EQ(pipe(peer), 0);
    {
      PipeRelay in(peer[0], PipeRelay::Direction::kIn, stopped, true);
      std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stop = true;
      });
      EXPECT_EQ(readAll(in.descriptor()), "");
      later.join();
      close(peer[1]);
    }

    // Out: the bytes reach a peer that reads them.
    stop = false;
    ASSERT_EQ(pipe(peer), 0);
    {
      std::string got;
      std::thread reader([&] { got = readAll(peer[0]); });
      {
        PipeRelay out(peer[1], PipeRelay::Direction::kOut, stopped, true);
        for (std::size_t at = 0; at < bytes.size();) {
          const ssize_t n = write(out.descriptor(), bytes.data() + at, bytes.size() - at);
          ASSERT_GT(n, 0);
          at += static_cast<std::size_t>(n);
        }
        EXPECT_EQ(out.finish(), 0);
      }  // the peer closes with the relay: the reader meets the end
      reader.join();
      EXPECT_EQ(got, bytes);
      close(peer[0]);
    }
    // Out: a peer that never reads holds the writer only until the stop (and its half second).
    ASSERT_EQ(pipe(peer), 0);
    {
      PipeRelay out(peer[1], PipeRelay::Direction::kOut, stopped, true);
      std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        stop = true;
      });
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(out.descriptor(), bytes.data() + at, bytes.size() - at);
        ASSERT_GT(n, 0);
        at += static_cast<std::size_t>(n);
      }
      EXPECT_EQ(out.finish(), 0);
      later.join();
      close(peer[0]);
    }

    // Out: a peer that has gone is told as a broken pipe (with SIGPIPE, ignored here).
    stop = false;
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &before);
    ASSERT_EQ(pipe(peer), 0);
    close(peer[0]);
    {
      PipeRelay out(peer[1], PipeRelay::Direction::kOut, stopped, true);
      ASSERT_EQ(write(out.descriptor(), bytes.data(), 1000), 1000);
      EXPECT_EQ(out.finish(), EPIPE);
    }
    sigaction(SIGPIPE, &before, nullptr);
  });
}

}  // namespace
