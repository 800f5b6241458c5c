// Seeded mutations of valid files (bit flips, truncations, edits of size and count fields,
// inserted and removed bytes): every mutant is either read or refused with the layer's
// exception, every read loop ends within a bound set by the file size, and no allocation grows
// beyond a bound set by the file size. A watchdog turns a hang into a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "sdif/entity.h"
#include "sdif/tests/golden_files.h"
#include "sdif/tests/test_files.h"

namespace {

std::atomic<bool> gTrackAllocations{false};
std::atomic<size_t> gLargestAllocation{0};

void noteAllocation(size_t size) {
  if (!gTrackAllocations.load(std::memory_order_relaxed)) return;
  size_t seen = gLargestAllocation.load(std::memory_order_relaxed);
  while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
  }
}

}  // namespace

// The replacements below pair malloc with free consistently.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  noteAllocation(size);
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) {
  return operator new(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
  std::free(p);
}

namespace {

using sdif_test::Bytes;

// splitmix64: a small generator whose sequence is the same on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : mState(seed) {}
  uint64_t next() {
    uint64_t z = (mState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(next() % n); }

 private:
  uint64_t mState;
};

// Valid files to mutate: the hand-typed golden files, and a larger file written by the layer
// with tables, declarations and frames of several element types.
std::vector<Bytes> baseFiles() {
  using namespace sdif_test;
  std::vector<Bytes> files = {
      concat({kFileHeader, kF0Frame}),
      concat({kFileHeader, kByteFrame, kF0Frame}),
      concat(
          {kFileHeader, nameValueFrame(kTableText), typesChunk(kTypesText), kF0Frame, kByteFrame}),
  };
  const std::string path = tempPath("mutation_base");
  {
    Dorsa::SDIFEntity writer;
    Dorsa::SDIFNameValueTable table;
    table.AddNameValue("Command", "trv -A; x {y}");
    writer.AddNVT(table);
    writer.AddMatrixType("IGBF", "windowsize, framesize");
    writer.AddFrameType("1GB7", "IGBF frameinfo; 1GB7 fftdata");
    EXPECT_TRUE(writer.OpenWrite(path));
    const SdifDataTypeET types[] = {eFloat8, eInt2, eUInt4, eInt1, eText};
    for (int i = 0; i < 5; ++i) {
      Dorsa::SDIFFrame frame;
      frame.SetHeader(i == 2 ? "1FQ0" : "1GB7", static_cast<SdifUInt4>(i % 2), 0.1 * i);
      frame.AddMatrix(Dorsa::SDIFMatrix("IGBF", 1, 2, eUInt4));
      frame.AddMatrix(Dorsa::SDIFMatrix("1GB7", i, 3, types[i]));
      frame.AddMatrix(Dorsa::SDIFMatrix("XG74", 0, 0, eFloat8));
      writer.WriteFrame(frame);
    }
    writer.Close();
  }
  files.push_back(readBytes(path));
  return files;
}

void putBigEndian(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

uint32_t getBigEndian(const Bytes& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | b[at + i];
  return v;
}

Bytes mutate(const Bytes& base, Random& random) {
  Bytes b = base;
  switch (random.below(5)) {
    case 0: {  // flip one to three bits
      const size_t flips = 1 + random.below(3);
      for (size_t i = 0; i < flips; ++i) b[random.below(b.size())] ^= 1u << random.below(8);
      break;
    }
    case 1:  // truncate
      b.resize(random.below(b.size()));
      break;
    case 2: {  // edit a 4-byte field on a 4-byte boundary (sizes, counts, rows, types ...)
      const size_t at = 4 * random.below(b.size() / 4);
      const uint32_t old = getBigEndian(b, at);
      const uint32_t values[] = {0,       1,       7,          8,          15,
                                 16,      24,      0x7FFFFFFF, 0x80000000, 0xFFFFFFFF,
                                 old + 8, old - 8, old * 2,    old + 1,    0x00010000};
      putBigEndian(b, at, values[random.below(sizeof values / sizeof values[0])]);
      break;
    }
    case 3:  // insert bytes
      b.insert(b.begin() + static_cast<long>(random.below(b.size() + 1)), 1 + random.below(8),
               static_cast<unsigned char>(random.next()));
      break;
    default: {  // remove bytes
      const size_t at = random.below(b.size());
      const size_t count = std::min(b.size() - at, 1 + random.below(8));
      b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + count));
      break;
    }
  }
  return b;
}

// Reads everything the layer offers from one file; returns normally or through the layer's
// exception. The loops are bounded: a frame takes at least 24 bytes.
void exercise(const std::string& path, size_t fileSize) {
  const size_t bound = fileSize / 24 + 2;
  Dorsa::SDIFEntity entity;
  if (!entity.OpenRead(path)) return;
  for (int i = 0; i < entity.GetNbNVT(); ++i) entity.GetNVT(i).GetEntries();
  entity.GetMatrixTypes();
  Dorsa::SDIFFrame frame;
  size_t reads = 0;
  while (!entity.eof()) {
    ASSERT_LT(++reads, bound) << "reading makes no progress";
    if (entity.ReadNextSelectedFrame(frame) == 0) break;
    for (int m = 0; m < frame.GetNbMatrix(); ++m) {
      const Dorsa::SDIFMatrix& matrix = frame.GetMatrix(m);
      if (matrix.GetNbRows() > 0 && matrix.GetNbCols() > 0) matrix.GetDouble(0, 0);
    }
  }
  entity.Rewind();
  entity.ChangeSelection(":1FQ0/1FQ0");
  reads = 0;
  try {
    while (true) {
      ASSERT_LT(++reads, bound) << "reading makes no progress";
      entity.ReadNextFrame(frame);
    }
  } catch (const Dorsa::SDIFEof&) {
  }
  entity.ChangeSelection("");
  entity.Rewind();
  entity.EnableFrameDir();
  reads = 0;
  for (Dorsa::SDIFEntity::FRIterator it = entity.end(); !(--it).IsBeforeBegin();) {
    ASSERT_LT(++reads, bound) << "the directory walk makes no progress";
    it.GetFrame();
  }
}

TEST(SdifMutation, MutantsAreReadOrRefusedWithinBounds) {
  const std::vector<Bytes> bases = baseFiles();
  const int mutantsPerBase = 1500;
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!finished.wait_for(lock, std::chrono::minutes(3), [&] { return done; })) {
      std::fprintf(stderr, "the mutation test hangs\n");
      std::abort();
    }
  });
  Random random(0x5D1F2024ull);
  size_t refused = 0, read = 0, largestFile = 0;
  gLargestAllocation = 0;
  for (const Bytes& base : bases) {
    for (int i = 0; i < mutantsPerBase; ++i) {
      const Bytes mutant = mutate(base, random);
      largestFile = std::max(largestFile, mutant.size());
      // A new file per mutant: rewriting one file in place is slow on some file systems.
      const std::string path = sdif_test::tempPath("mutant");
      sdif_test::writeBytes(path, mutant);
      gTrackAllocations = true;
      try {
        exercise(path, mutant.size());
        ++read;
      } catch (const Dorsa::SDIFException&) {
        ++refused;
      } catch (const std::exception& e) {
        ADD_FAILURE() << "foreign exception: " << e.what();
      }
      gTrackAllocations = false;
      std::remove(path.c_str());
      if (::testing::Test::HasFatalFailure()) break;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  finished.notify_one();
  watchdog.join();
  std::printf("%zu mutants: %zu read, %zu refused; largest allocation %zu bytes\n", read + refused,
              read, refused, gLargestAllocation.load());
  EXPECT_GT(refused, 0u);
  EXPECT_GT(read, 0u);
  // Nothing allocates beyond what the file holds, plus room for texts and bookkeeping.
  EXPECT_LE(gLargestAllocation.load(), 16 * largestFile + 4096) << "largest file " << largestFile;
}

}  // namespace
