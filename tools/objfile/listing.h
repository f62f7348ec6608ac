// A human listing of an object file: its sections and tables with every
// entry decoded, and the code as offset, bytes, mnemonic and operand.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "objfile/reader.h"

namespace quilm::objfile {

// The listing of `file`, read from `bytes`, with LF line ends.
std::string List_object_file(const ObjectImage &file, std::span<const std::uint8_t> bytes);

} // namespace quilm::objfile
