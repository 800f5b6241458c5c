// Threads: calls without a plan, shared-cache plans and private plans running at once on the same
// sizes (both paths, both precisions, the DCT), with freemem racing them. Every result must equal
// the one computed alone, bit for bit, and afterwards no entry is left held. A watchdog fails the
// test instead of letting a deadlock hang it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "fft/plans/fft_plans.h"
#include "fft/plans/setup_caches.h"
#include "fft/plans/tests/dft_oracle.h"
#include "fft/plans/tests/plan_test_support.h"
#include "tests/support/watchdog.h"

namespace {

namespace lfi = libfft_implementation;
using fft_plans_test::sameBits;

using trv_test::Watchdog;

// One kind of call and its result computed alone.
struct Job {
  enum Kind { kRealFloat, kComplexFloat, kRealDouble, kComplexDouble, kDctFloat } kind;
  int n;
  std::vector<float> inputF, wantF;
  std::vector<double> inputD, wantD;

  bool run(lf_FFTPlan* plan) const {
    std::vector<float> inF = inputF, outF(wantF.size());
    std::vector<double> inD = inputD, outD(wantD.size());
    switch (kind) {
      case kRealFloat:
        return libfft::realfft(inF.data(), outF.data(), n, 1, plan) && sameBits(outF, wantF);
      case kComplexFloat:
        return libfft::complexfft(inF.data(), outF.data(), n, 1, plan) && sameBits(outF, wantF);
      case kRealDouble:
        return libfft::realfft(inD.data(), outD.data(), n, 1, plan) && sameBits(outD, wantD);
      case kComplexDouble:
        return libfft::complexfft(inD.data(), outD.data(), n, -1, plan) && sameBits(outD, wantD);
      case kDctFloat:
        return libfft::realdct(inF.data(), outF.data(), n, 1, plan) && sameBits(outF, wantF);
    }
    return false;
  }
};

std::vector<Job> makeJobs() {
  std::vector<Job> jobs;
  for (int n : {12, 64, 360, 1000, 1024}) {
    for (Job::Kind kind : {Job::kRealFloat, Job::kComplexFloat, Job::kRealDouble,
                           Job::kComplexDouble, Job::kDctFloat}) {
      if (kind == Job::kDctFloat && (n & (n - 1)) != 0) continue;
      Job job{kind, n, {}, {}, {}, {}};
      const auto values = fft_plans_test::randomSignal(2 * static_cast<std::size_t>(n), n + kind);
      job.inputF = fft_plans_test::rounded<float>(values);
      job.inputD = fft_plans_test::rounded<double>(values);
      job.wantF.resize(job.inputF.size());
      job.wantD.resize(job.inputD.size());
      std::vector<float> inF = job.inputF;
      std::vector<double> inD = job.inputD;
      switch (kind) {
        case Job::kRealFloat:
          libfft::realfft(inF.data(), job.wantF.data(), n, 1);
          break;
        case Job::kComplexFloat:
          libfft::complexfft(inF.data(), job.wantF.data(), n, 1);
          break;
        case Job::kRealDouble:
          libfft::realfft(inD.data(), job.wantD.data(), n, 1);
          break;
        case Job::kComplexDouble:
          libfft::complexfft(inD.data(), job.wantD.data(), n, -1);
          break;
        case Job::kDctFloat:
          libfft::realdct(inF.data(), job.wantF.data(), n, 1);
          break;
      }
      jobs.push_back(std::move(job));
    }
  }
  return jobs;
}

template <class Entry>
void expectNothingHeld(lfi::FftSetupList<Entry>& list) {
  for (const auto& entry : lfi::inspectSetups(list)) {
    EXPECT_EQ(entry.useCount, 0) << "size " << entry.size;
    EXPECT_EQ(entry.busyBuffers, 0) << "size " << entry.size;
  }
}

TEST(PlanThreads, PlansAndNullPlanCallsRunTogetherWithFreemem) {
  Watchdog watchdog(std::chrono::seconds(120));
  const std::vector<Job> jobs = makeJobs();
  std::atomic<int> mismatches{0};
  std::atomic<bool> stop{false};
  constexpr int kThreads = 6;
  constexpr int kRounds = 6;

  std::thread purger([&] {
    while (!stop) {
      libfft::freemem();
      std::this_thread::yield();
    }
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Thread t % 3 == 0: no plan; 1: its own shared-cache plan; 2: its own private plan.
      lf_FFTPlan* plan = nullptr;
      if (t % 3 == 1) plan = libfft::newplan();
      if (t % 3 == 2) {
        plan = libfft::newprivateplan(1024, 1024);
        libfft::addplansize<float>(plan, 12);
        libfft::addplansize<float>(plan, 360);
        libfft::addplansize<float>(plan, 1000);
        libfft::addplansize<double>(plan, 12);
        libfft::addplansize<double>(plan, 360);
        libfft::addplansize<double>(plan, 1000);
      }
      for (int round = 0; round < kRounds; ++round) {
        for (std::size_t j = 0; j < jobs.size(); ++j) {
          // Each thread walks the jobs from its own starting point, so sizes and kinds collide.
          const Job& job = jobs[(j + static_cast<std::size_t>(t) * 5) % jobs.size()];
          if (!job.run(plan)) mismatches++;
          // Repeating a call on a shared-cache plan keeps its binding.
          if (t % 3 == 1 && !job.run(plan)) mismatches++;
        }
        if (t % 3 == 1 && round % 2 == 0) libfft::resetplan(plan);
      }
      libfft::deleteplan(plan);
    });
  }
  for (auto& thread : threads) thread.join();
  stop = true;
  purger.join();
  EXPECT_EQ(mismatches.load(), 0);
  expectNothingHeld(lfi::_fft_global_macinfo_f);
  expectNothingHeld(lfi::_fft_global_macinfo_d);
  expectNothingHeld(lfi::_fft_global_ouinfo_f);
  expectNothingHeld(lfi::_fft_global_fftpackinfo_f);
  expectNothingHeld(lfi::_fft_global_fftpackinfo_d);
}

// Calls of one mixed-radix size at the same time share one entry and grow its pool of records,
// which all end up idle.
TEST(PlanThreads, ConcurrentMixedRadixCallsShareOneEntry) {
  Watchdog watchdog(std::chrono::seconds(60));
  const int n = 1001;
  const auto values = fft_plans_test::randomSignal(2 * n, 77);
  const std::vector<double> x = fft_plans_test::rounded<double>(values);
  std::vector<double> in = x, want(2 * n);
  ASSERT_TRUE(libfft::complexfft(in.data(), want.data(), n, 1));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      std::vector<double> mine = x, out(2 * n);
      for (int i = 0; i < 40; ++i) {
        if (!libfft::complexfft(mine.data(), out.data(), n, 1) || !sameBits(out, want)) {
          mismatches++;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
  int entries = 0;
  for (const auto& entry : lfi::inspectSetups(lfi::_fft_global_fftpackinfo_d)) {
    if (entry.size != n) continue;
    ++entries;
    EXPECT_GE(entry.buffers, 1);
    EXPECT_LE(entry.buffers, 8);
    EXPECT_EQ(entry.busyBuffers, 0);
    EXPECT_EQ(entry.useCount, 0);
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
