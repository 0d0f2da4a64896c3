#pragma once

#include <utility>

#include "store/cd_project_read_only.h"
#include "sync/future_cd_project_provider.h"

namespace tessary {

// The provider for a project that already has its row in the store.
class ExistingProject final : public FutureCdProjectProvider {
 public:
  explicit ExistingProject(store::CDProjectReadOnly cdProject) : cdProject(std::move(cdProject)) {}

  store::CDProjectReadOnly getCdProject() const override { return cdProject; }

  const store::CDProjectReadOnly cdProject;
};

}  // namespace tessary
