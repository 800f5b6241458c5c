// Teardown of the engine handle: the graph is dropped chain by chain in chain order, shared
// modules go with their last reference, and the destructor frees everything else, the API layer
// last. The ASan build checks that nothing is leaked or freed twice.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/p_handle.h"
#include "engine/driver/graph_construction.h"
#include "engine/driver/tests/handle_teardown_fakes.h"
#include "engine/core/trv_error.h"

namespace {

using namespace trv_2_99_115;
using trv_test::LoggingItem;
using trv_test::LoggingModule;
using trv_test::makePatch;
using trv_test::TeardownLog;
using Log = std::vector<std::string>;

TEST(HandleTeardown, ReleasesChainsInChainOrderAndSharedModulesWithTheirLastReference) {
  TeardownLog log;
  auto handle = std::make_unique<P_handle>();
  P_handle* h = handle.get();
  // Two channels sharing their middle module, and a chain left inside a third channel.
  auto* shared = new LoggingModule(log, "shared", h);
  h->patches.push_back(
      makePatch({new LoggingModule(log, "in 0", h), shared, new LoggingModule(log, "out 0", h)}));
  h->patches.push_back(
      makePatch({new LoggingModule(log, "in 1", h), shared, new LoggingModule(log, "out 1", h)}));
  h->currentPatch = makePatch({new LoggingModule(log, "in 2", h), new LoggingModule(log, "x", h)});

  h->releasePatches();
  EXPECT_EQ(log.entries(), (Log{"in 0", "out 0", "in 1", "shared", "out 1", "in 2", "x"}));
  ASSERT_EQ(h->patches.size(), 2u);
  EXPECT_EQ(h->patches[0], nullptr);
  EXPECT_EQ(h->patches[1], nullptr);
  EXPECT_EQ(h->currentPatch, nullptr);
  // No worker ran, so the output modules did not see a stop request.
  EXPECT_FALSE(h->stopRequest.load());

  // Releasing again and destroying touch the graph no more.
  h->releasePatches();
  handle.reset();
  EXPECT_EQ(log.entries().size(), 7u);
}

TEST(HandleTeardown, DestructorReleasesAGraphLeftInPlaceBeforeTheApiLayer) {
  TeardownLog log;
  auto handle = std::make_unique<P_handle>();
  P_handle* h = handle.get();
  h->graphRelease = &releaseHandleGraph;  // as the graph construction leaves it
  h->patches.push_back(
      makePatch({new LoggingModule(log, "in", h), new LoggingModule(log, "out", h)}));
  // Output records waiting and one recycled to the free list: both go with the queue.
  h->outItems.push_back(new LoggingItem(log, "item recycled"));
  h->outItems.push_back(new LoggingItem(log, "item waiting"));
  h->outItems.push_back(new LoggingItem(log, "item waiting 2"));
  h->outItems.pop_front();
  // Thread parts holding errors, window data and tables: freed by the destructor (ASan checks).
  h->parts.resize(2);
  h->parts[1].index = 1;
  h->parts[0].error.reset(new InternalError("part 0", -1));
  h->parts[1].error.reset(new ParameterError("TRVmain::", "part 1", -1));
  for (auto& table : h->windowData) table.push_back(std::make_unique<WindowData>());
  h->windows[0].resize(3);
  h->windowSizes[0] = {512, 1024, 2048};
  h->reader.filterRequests[1].push_back(FilterRequest{"bande", "b.txt", {}, 1});
  h->makeOutMutex();

  handle.reset();
  // The graph first; then the API layer's queue, its recycled records before the waiting ones.
  EXPECT_EQ(log.entries(), (Log{"in", "out", "item recycled", "item waiting", "item waiting 2"}));
}

TEST(HandleTeardown, SkipsNullEntriesAndReleasesAChainAlreadyInTheTableOnce) {
  TeardownLog log;
  auto handle = std::make_unique<P_handle>();
  P_handle* h = handle.get();
  Patch* last =
      makePatch({new LoggingModule(log, "a", h), nullptr, new LoggingModule(log, "b", h)});
  h->patches = {nullptr, last};
  // Construction failed right after it appended the channel's chain to the table.
  h->currentPatch = last;
  h->releasePatches();
  EXPECT_EQ(log.entries(), (Log{"a", "b"}));
  EXPECT_EQ(h->patches, (std::vector<Patch*>{nullptr, nullptr}));
}

}  // namespace
