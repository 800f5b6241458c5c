// Empty policy tags of the matrix library.
#ifndef KELVO_KELVO_TAGS_H
#define KELVO_KELVO_TAGS_H

namespace kelvo {

// Default policy tag of the containers, views and index objects; it carries no data. Being a
// type of namespace kelvo, it also brings the library's free operators into argument-dependent
// lookup for every container that carries it.
struct kelvo_tag {};

// Selects the container form of the real-to-complex copy of the FFT wrapper.
struct container_tag {};

}  // namespace kelvo

#endif  // KELVO_KELVO_TAGS_H
