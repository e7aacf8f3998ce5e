// The table of chunk kinds this build converts, handed to both drivers.
#pragma once

#include "format/dispatch.hpp"

namespace gmf {
const Kinds& standardKinds();
}
