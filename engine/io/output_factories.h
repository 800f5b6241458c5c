#pragma once

namespace trv_2_99_115 {

class Module;
class P_handle;

// Factories of the sound and memory outputs, one module per channel.
Module* new_ocanal_son(P_handle* handle, int channel);
Module* new_ocanal_mem(P_handle* handle, int channel);
Module* new_ocanal_data_mem(P_handle* handle, int channel);

}  // namespace trv_2_99_115
