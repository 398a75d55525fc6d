// Temporary definitions of hub members whose real bodies live in their own
// source files as they land. Each does the least harmful thing so the hub can
// be built and run before then. Whoever implements a member moves its
// definition into their file and deletes it here; once this file is empty it
// goes away.

#include "app/Hub.h"

#include <algorithm>

namespace vel {}  // namespace vel
