#pragma once

#include "engine/graph/module.h"
#include "engine/core/io_data_tag.h"
#include "engine/core/trv_queue.h"

namespace trv_2_99_115 {

// The memory data output: turns each frame into tagged items (f0 estimates, formants, a
// transient, a voiced/unvoiced frequency, a spectrum or the whole frame) and appends them to the
// handle's output item queue for the host. Items come from pools made at connection or are
// reused once the host has consumed them, so a steady run allocates nothing.
class Ocanal_Data_Mem : public Module {
 public:
  static constexpr int kKind = 1794;
  static constexpr int kPrefill = 10;  // items of each needed kind made at connection

  Ocanal_Data_Mem(P_handle* handle, int channel);

  int run(bool lastFrame) override;
  void printInfo() override;
  DataFrame* connect(DataFrame* in) override;
  void reset() override;

  // Pools, by the index of the table: 0 frames, 1 FFT frames, 2 f0, 3 transients, 4 formants,
  // 5 voiced/unvoiced frequencies, 6 amplitude spectra, 7 complex spectra. Owning.
  TRVQueue<IODataTag*> pools[8];

 private:
  // An item of `tag` for pool `pool`: a consumed item of the output queue when its first
  // recycled node holds one of that tag (the queue is then locked until the append), else one
  // of the pool, else a new one.
  IODataTag* takeItem(int tag, int pool);
  IODataTag* newItem(int pool) const;
  void append(IODataTag* item);
  bool isLastChannel() const;

  int mFrameLimit = 0;  // size of new frame items: the input frame's limit
};

Module* new_ocanal_data_mem(P_handle* handle, int channel);

}  // namespace trv_2_99_115
