#include "sync/changes/row_extraneous.h"

#include <utility>

namespace tessary {

RowExtraneous::RowExtraneous(std::shared_ptr<store::CoreData> cd, Row row, ResolutionPriority priority)
    : cd(std::move(cd)), row(std::move(row)), priority_(priority) {}

void RowExtraneous::resolve() {
  std::visit([this](const auto& snapshot) { cd->deleteRecord(snapshot); }, row);
}

void RowExtraneous::recordFailure(const std::exception_ptr&) noexcept {}

std::string RowExtraneous::logDescription() const { return "Extra database record"; }

std::string RowExtraneous::errorDescription() const { return "Error deleting extra database record"; }

}  // namespace tessary
