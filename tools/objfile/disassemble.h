// Mnemocode from an object file: text that translates back to the identical
// bytes, or the first construct that no source can produce.
#pragma once

#include <string>

#include "objfile/reader.h"

namespace quilm::objfile {

// Writes the program of `file` as mnemocode with CR LF line ends into `text`.
// Returns false, with the offset and the construct in `problem`, when the file
// holds something that no mnemocode translates to.
bool Disassemble(const ObjectImage &file, std::string &text, Problem &problem);

} // namespace quilm::objfile
