// Literal texts and the typed constant values they denote.
#pragma once

#include <string_view>

#include "front_end/model.h"

namespace quilm {

// The value that `text` denotes; reports a malformed list, tuple or literal
// and aborts. One pass over the text, without recursion at any nesting depth.
ConstValue *Read_literal(std::string_view text);

// The literal pass: named values, global variables, then every function's
// arguments and local variables, in list order; the first malformed text in
// that order is reported.
void Read_all_literals();

} // namespace quilm
