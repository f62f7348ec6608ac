// Encoding the resolved program: the global image and each function's code,
// constant pool, argument, local-variable and call tables.
#pragma once

#include <cstdint>

namespace quilm {

// The constant index that marks a variable without initial value.
inline constexpr std::uint32_t kNoValueIndex = 0x00FFFFFF;

void Generate_code();

} // namespace quilm
