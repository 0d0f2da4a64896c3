#pragma once

#include <memory>
#include <string>

#include "api/project.h"
#include "foundation/clock.h"
#include "store/cd_project_read_only.h"
#include "store/core_data.h"
#include "sync/change_services.h"
#include "sync/changes/change_base.h"

namespace tessary {

// A project folder gone from the sync folder whose row and server project remain. A project is
// never deleted on the server without asking: the change asks the user through the confirmation
// registry (keyed by the project's server id) and acts on the answer in a later pass: it deletes
// the server project (the pass after removes the row as extraneous), makes the folder again, or
// hides the project for good.
class LocalProjectDeleted final : public ChangeBase {
 public:
  // The permission a project row must list for its deletion to be offered.
  static constexpr const char* kDeletePermission = "project.delete";

  // `services`: what the change runs with. `clock` stamps the row of a folder made again.
  LocalProjectDeleted(std::shared_ptr<store::CoreData> cd, store::CDProjectReadOnly cdProject,
                      Api::Projects::Models::Project project, ResolutionPriority priority,
                      const ChangeServices& services, Clock& clock = Clock::system());

  const store::CDProjectReadOnly cdProject;
  const Api::Projects::Models::Project project;

  std::string logDescription() const override;
  std::string errorDescription() const override;
  // Nothing for a hidden project; otherwise by the registry's answer: ask while there is none, wait
  // while it is asked, then delete, restore or hide.
  ResolutionAction checkAllowed() noexcept override;
  // Asks with Delete (only when the row allows kDeletePermission), Cancel & Replace and Hide.
  void requestConfirmation() override;
  // Deletes the server project; the row stays for the next pass to remove.
  void resolve() override;
  // Makes the empty folder again under the row's folder name; its files come back through their
  // own changes.
  void revert() override;
  // Marks the row hidden: the project is no longer synced and its absence no longer reported.
  void hide() override;
  // The status for the error, in the row (the folder is gone, so there is no item status).
  void recordFailure(const std::exception_ptr& error) noexcept override;

 private:

  Clock& clock_;
};

}  // namespace tessary
