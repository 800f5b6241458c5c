// A C++ host of the installed beat engine, linked through the CMake package (trv::oscorbeatk):
// it analyses a sound of clicks at 120 per minute and checks that the beats are half a second
// apart. Exit status 0 when they are.
#include <oscorbeat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: beat_host CLICKS.wav\n");
    return 2;
  }
  const char* paths[] = {argv[1]};
  oscorbeat::process_handle* handle = nullptr;
  try {
    handle = oscorbeat::process(1, paths, true, oscorbeat::meter_free, 120.0, 80.0, false, 0.0,
                                0.0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "beat_host: %s\n", e.what());
    return 1;
  }
  // The analysis runs on its own thread; a minute is far more than it needs.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (oscorbeat::getState(handle) == 0 && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int state = oscorbeat::getState(handle);
  if (state != 1) {
    std::fprintf(stderr, "beat_host: the analysis ended in state %d: %s\n", state,
                 oscorbeat::getErrorMessage(handle).c_str());
    oscorbeat::cancel(handle, true);
    oscorbeat::shutdown(handle);
    return 1;
  }
  std::vector<double> beats;
  oscorbeat::getMarkers(handle, beats);
  oscorbeat::shutdown(handle);
  std::vector<double> gaps;
  for (std::size_t i = 1; i < beats.size(); ++i) gaps.push_back(beats[i] - beats[i - 1]);
  if (gaps.size() < 10) {
    std::fprintf(stderr, "beat_host: %zu beats\n", beats.size());
    return 1;
  }
  std::sort(gaps.begin(), gaps.end());
  const double median = gaps[gaps.size() / 2];
  std::printf("beat_host: %zu beats, median gap %.4f s\n", beats.size(), median);
  return std::fabs(median - 0.5) <= 0.01 ? 0 : 1;
}
