// What the environment asks of the vector forms, read the same way by every
// layer that has them: VARDEK_SCALAR (set to anything but "" or "0": the scalar
// or straightforward forms) and VARDEK_VECTOR_TARGET (an instruction set's name).
#pragma once

#include <cstdlib>

namespace vardek {

inline bool scalar_forms_asked() {
    const char* v = std::getenv("VARDEK_SCALAR");
    return v != nullptr && v[0] != '\0' && !(v[0] == '0' && v[1] == '\0');
}

// The instruction set asked for by name; nullptr where none is.
inline const char* vector_target_asked() {
    const char* name = std::getenv("VARDEK_VECTOR_TARGET");
    return name != nullptr && name[0] != '\0' ? name : nullptr;
}

}  // namespace vardek
