#pragma once

#include "store/cd_project_read_only.h"
#include "sync/diff_error.h"
#include "sync/future_cd_project_provider.h"

namespace tessary {

// The provider for a project that has no row and no change that makes one: a file change that asks
// it fails, so a project's file is never taken for a scrap and never lands at the sync folder's top.
class MissingProject final : public FutureCdProjectProvider {
 public:
  explicit MissingProject(DiffError::Case error) : error(error) {}

  store::CDProjectReadOnly getCdProject() const override { throw DiffError(error); }

  const DiffError::Case error;
};

}  // namespace tessary
