// The same host compiled as C++: the header's setters and aliases must be
// clean under the C++ warnings (old-style and function-type casts).
#include "header_test.c"
