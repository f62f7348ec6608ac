// The statement parser: one run over the line list builds the functions,
// declarations, named values, global variables, labels and statements.
#pragma once

namespace quilm {

void Parse_statements();

} // namespace quilm
