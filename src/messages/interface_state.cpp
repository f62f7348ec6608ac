#include "messages/interface_state.h"

namespace quilm {
namespace detail {

// Zero at load: no callback registered, debug level 0.
constinit InterfaceState interface_state;

} // namespace detail

} // namespace quilm
