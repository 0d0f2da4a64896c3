#pragma once

// The old names of the shared helpers, for the sync tests that still use them.
#include "tests/support/temporary_folder.h"

namespace tessary::test {

using SyncTemporaryFolder = TemporaryFolder;

}  // namespace tessary::test
