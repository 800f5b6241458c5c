/*
 * Declares one creation function per filter, each handing its result back as the common Module
 * pointer, so that a caller can build a chain without seeing a concrete class. Two signatures
 * divide the filters. The longer one carries pointers to a template vector and a phase flag rather
 * than copies, so what one mode filter writes there is what the next one finds. The shorter one
 * has no template, combine mode or apply flag, as its filters do not take part in that merging.
 */
#pragma once

#include <cstdint>
#include <vector>

namespace trv_2_99_115 {

// Pointers alone cross this interface, so these declarations are enough here; code that calls a
// method on the returned module needs the full definition.
class Module;
class P_handle;
struct FilterRequest;

// The factories of the filter modules, as the graph builder calls them. Mode filters take the
// input's shared template and shared phase flag, whether they apply the template (the last mode
// filter of the list) and the combine mode; every factory takes `mayGoBack` (the channel's frame
// times may decrease), the handle, the channel and the input index.

Module* new_filtre_ar(FilterRequest* request, std::vector<float>* sharedTemplate,
                      std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                      bool mayGoBack, P_handle* handle, int channel, int inputIndex);
// Honours "-noex" and "-transp" in the request's kind and takes the band file's name from the
// request's parameter, so `request` must not be null. Running out of memory ends the run instead
// of returning null.
Module* new_filtre_bande(FilterRequest* request, std::vector<float>* sharedTemplate,
                         std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                         bool mayGoBack, P_handle* handle, int channel, int inputIndex);
Module* new_filtre_gabarit(FilterRequest* request, std::vector<float>* sharedTemplate,
                           std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                           bool mayGoBack, P_handle* handle, int channel, int inputIndex);
Module* new_filtre_harmony(FilterRequest* request, std::vector<float>* sharedTemplate,
                           std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                           bool mayGoBack, P_handle* handle, int channel, int inputIndex);
Module* new_filtre_comgab(FilterRequest* request, std::vector<float>* sharedTemplate,
                          std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                          bool mayGoBack, P_handle* handle, int channel, int inputIndex);
Module* new_filtre_fifof(FilterRequest* request, std::vector<float>* sharedTemplate,
                         std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                         bool mayGoBack, P_handle* handle, int channel, int inputIndex);
Module* new_filtre_fof(FilterRequest* request, std::vector<float>* sharedTemplate,
                       std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                       bool mayGoBack, P_handle* handle, int channel, int inputIndex);
// Reads the same two keywords as the band filter, but "-transp" also changes the expected file:
// its first number is then the transparent level in dB, ahead of the first frame.
Module* new_filtre_breakpt(FilterRequest* request, std::vector<float>* sharedTemplate,
                           std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                           bool mayGoBack, P_handle* handle, int channel, int inputIndex);
Module* new_filtre_envscale(FilterRequest* request, std::vector<float>* sharedTemplate,
                            std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                            bool mayGoBack, P_handle* handle, int channel, int inputIndex);
Module* new_filtre_surface(FilterRequest* request, std::vector<float>* sharedTemplate,
                           std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                           bool mayGoBack, P_handle* handle, int channel, int inputIndex);
Module* new_filtre_vconv(FilterRequest* request, std::vector<float>* sharedTemplate,
                         std::uint8_t* sharedPhaseFlag, bool apply, std::int32_t combine,
                         bool mayGoBack, P_handle* handle, int channel, int inputIndex);

// `mayGoBack` is ignored by this one: the regions are read in full when the filter is connected
// and searched from the first for each frame, so time may run either way.
Module* new_filtre_clipping(FilterRequest* request, bool mayGoBack, P_handle* handle, int channel,
                            int inputIndex);
Module* new_filtre_fshift(FilterRequest* request, bool mayGoBack, P_handle* handle, int channel,
                          int inputIndex);
Module* new_filtre_denoise(FilterRequest* request, bool mayGoBack, P_handle* handle, int channel,
                           int inputIndex);
Module* new_filtre_subtract(FilterRequest* request, bool mayGoBack, P_handle* handle, int channel,
                            int inputIndex);

}  // namespace trv_2_99_115
