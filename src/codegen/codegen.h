// Encoding the resolved program: the global image and each function's code,
// constant pool, argument, local-variable and call tables.
#pragma once

namespace quilm {

void Generate_code();

} // namespace quilm
