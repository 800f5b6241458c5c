#pragma once

#include <new>

#include "engine/core/message_printers.h"
#include "engine/core/message_table.h"
#include "engine/graph/zuzoror.h"

namespace trv_2_99_115 {

// How an analysis module presents itself: the factory's name (named in the allocation error),
// the module's display name, the name of its run step (null: none), and whether it hands on
// frames of another kind than it reads.
struct AnalysisModuleNames {
  const char* factory;
  const char* display;
  const char* run;
  bool hetero = false;
};

// The analysis host of `kind` with a new Method, built from the host and the channel, as its
// method, initialised from the settings. Out of memory is fatal; an error of the method's
// initialisation releases the host with its method and propagates.
template <class Method>
Module_Zuzororur* newAnalysisModule(AnalysisSettings& settings, P_handle* handle, int channel,
                                    int inputIndex, int kind, const AnalysisModuleNames& names) {
  Module_Zuzororur* host = new_analyseur(settings, handle, channel, inputIndex, kind);
  Method* method = nullptr;
  try {
    method = new Method(host, channel);
  } catch (const std::bad_alloc& e) {
    delete host;
    fatalMessage("%s", getMessage("zuzoror:modallocerror"));
  }
  host->mName = names.display;
  host->runName = names.run;
  if (names.hetero) host->mSex = eHetero;
  host->method = method;
  try {
    method->init(settings);
  } catch (...) {
    delete host;  // deletes the method too
    throw;
  }
  return host;
}

}  // namespace trv_2_99_115
