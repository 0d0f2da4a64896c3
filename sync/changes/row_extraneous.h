#pragma once

#include <memory>
#include <string>
#include <variant>

#include "store/cd_asset_read_only.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/diff.h"

namespace tessary {

// A store row whose item is neither in the sync folder nor on the server: the row is deleted (a
// project row with its asset rows). Nothing on disk or on the server changes.
class RowExtraneous final : public Diff {
 public:
  using Row = std::variant<store::CDAssetReadOnly, store::CDProjectReadOnly>;

  RowExtraneous(std::shared_ptr<store::CoreData> cd, Row row, ResolutionPriority priority);

  const std::shared_ptr<store::CoreData> cd;
  const Row row;

  void resolve() override;
  void recordFailure(const std::exception_ptr& error) noexcept override;
  std::string logDescription() const override;
  std::string errorDescription() const override;
  ResolutionPriority priority() const override { return priority_; }

 private:
  const ResolutionPriority priority_;
};

}  // namespace tessary
