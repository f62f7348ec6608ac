/*
 * Stores only the source's bounds, copying and cutting nothing.
 */
#include "front_end/lines.h"

#include <cstring>

#include "front_end/model.h"

namespace quilm {

// An empty source gives equal bounds, hence no lines.
void Split_lines(const char *source) { The_program().lines = {source, source + std::strlen(source)}; }

} // namespace quilm
