#pragma once

#include "store/cd_project_read_only.h"

namespace tessary {

// Where a file change gets the store row of its project when it runs. The row may belong to a
// project that a change earlier in the same pass creates, so it is asked for only then.
class FutureCdProjectProvider {
 public:
  virtual ~FutureCdProjectProvider() = default;

  // The project's row; throws when the project has no row (yet).
  virtual store::CDProjectReadOnly getCdProject() const = 0;
};

}  // namespace tessary
