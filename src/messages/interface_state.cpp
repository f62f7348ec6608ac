#include "messages/interface_state.h"

namespace quilm {
namespace {

// Zero at load: no callback registered, debug level 0.
constinit InterfaceState state;

} // namespace

InterfaceState &Interface_state() { return state; }

} // namespace quilm
