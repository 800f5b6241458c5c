// Marks the declarations that libtrvk_float exports. The library is compiled with hidden
// visibility; its version script then lists which of the marked symbols leave it.
#ifndef TRV_EXPORT_H
#define TRV_EXPORT_H

#define TRV_EXPORT __attribute__((visibility("default")))

#endif  // TRV_EXPORT_H
