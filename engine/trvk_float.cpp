// libtrvk_float is made of the engine folders' static libraries, linked in whole; this file only
// gives the library target a translation unit of its own.
namespace trv_2_99_115 {}
