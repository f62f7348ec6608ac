// The diagnostic dumps between the passes; they only read the model.
#pragma once

namespace quilm {

void Dump_lines();      // pass 1: the line list
void Dump_statements(); // pass 2: the parsed statements
void Dump_resolved();   // pass 3: the resolved operands and placed labels
void Dump_tables();     // pass 4: the generated tables

} // namespace quilm
