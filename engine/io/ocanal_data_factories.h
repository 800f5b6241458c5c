/*
 * Each function builds one kind of analysis-data writer for a given handle and channel and returns
 * it as a plain Module pointer, so callers can choose an output kind without seeing the writer
 * classes.
 */
#pragma once

namespace trv_2_99_115 {

class Module;
class P_handle;

// Factories of the analysis-data file writers, one module per channel.
Module* new_oca_data_f0(P_handle* handle, int channel);
Module* new_oca_data_formant(P_handle* handle, int channel);
Module* new_oca_data_ampfreq(P_handle* handle, int channel);
Module* new_oca_data_ampphase(P_handle* handle, int channel);
Module* new_oca_data_complex(P_handle* handle, int channel);
Module* new_oca_data_mask(P_handle* handle, int channel);
Module* new_oca_data_transient(P_handle* handle, int channel);
Module* new_oca_data_vuf(P_handle* handle, int channel);
Module* new_oca_data_glottis(P_handle* handle, int channel);

}  // namespace trv_2_99_115
