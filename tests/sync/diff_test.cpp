#include "sync/diff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "sync/diff_error.h"
#include "sync/detection/existing_project.h"

namespace tessary {
namespace {

// A change that gives only what every change must give.
class BareChange final : public Diff {
 public:
  BareChange(std::string name, ResolutionPriority priority) : name_(std::move(name)), priority_(priority) {}
  void resolve() override {}
  void recordFailure(const std::exception_ptr&) noexcept override {}
  std::string logDescription() const override { return name_; }
  std::string errorDescription() const override { return name_ + " failed"; }
  ResolutionPriority priority() const override { return priority_; }

 private:
  std::string name_;
  ResolutionPriority priority_;
};

TEST(DiffTest, AChangeWithOnlyTheRequiredOperationsIsResolvedAtOnce) {
  BareChange change("bare", ResolutionPriority::assets);
  EXPECT_EQ(change.checkAllowed(), ResolutionAction::resolve);
}

TEST(DiffTest, TheOptionalActionsThatAChangeDoesNotGiveFailAsNotImplemented) {
  BareChange change("bare", ResolutionPriority::assets);
  const std::vector<std::pair<std::string, std::function<void()>>> actions = {
      {"handleNotPermitted", [&] { change.handleNotPermitted(); }},
      {"requestConfirmation", [&] { change.requestConfirmation(); }},
      {"revert", [&] { change.revert(); }},
      {"hide", [&] { change.hide(); }},
  };
  for (const auto& [name, action] : actions) {
    SCOPED_TRACE(name);
    try {
      action();
      ADD_FAILURE() << "did not throw";
    } catch (const DiffError& error) {
      EXPECT_EQ(error, DiffError(DiffError::actionNotImplemented));
      EXPECT_STREQ(error.what(), "Diff action is not implemented for this type of diff");
    }
  }
}

TEST(DiffTest, SortingByPriorityPutsProjectsThenAssetsThenRepairsAndKeepsTheOrderWithinEach) {
  std::vector<BareChange> changes = {
      {"repair 1", ResolutionPriority::databaseConsistency}, {"asset 1", ResolutionPriority::assets},
      {"project 1", ResolutionPriority::projects},           {"asset 2", ResolutionPriority::assets},
      {"repair 2", ResolutionPriority::databaseConsistency}, {"project 2", ResolutionPriority::projects},
  };
  std::stable_sort(changes.begin(), changes.end(),
                   [](const Diff& a, const Diff& b) { return a.priority() < b.priority(); });

  std::vector<std::string> order;
  for (const auto& change : changes) order.push_back(change.logDescription());
  EXPECT_THAT(order, testing::ElementsAre("project 1", "project 2", "asset 1", "asset 2", "repair 1", "repair 2"));
}

TEST(DiffErrorTest, EachCaseHasItsFixedText) {
  const std::vector<std::pair<DiffError::Case, std::string>> texts = {
      {DiffError::scrapProjectMismatch, "Project asset marked as scrap, or vise versa"},
      {DiffError::uploadAssetBeforeProject, "Attempt to upload assets before project"},
      {DiffError::downloadAssetBeforeProject, "Attempt to download assets before project"},
      {DiffError::noDownloadUrl, "Missing URL for original file download"},
      {DiffError::localPathCouldNotBeDetermined, "Could not determine local path for file"},
      {DiffError::noProjectName, "Project name missing from disk item"},
      {DiffError::updateBeforeCreate, "Attempt to update on server before it was created"},
      {DiffError::movedAssetBetweenProject, "Wrong diff was used to move assets between projects"},
      {DiffError::deleteBeforeCreate, "Attempt to delete before creating"},
      {DiffError::deleteHiddenAsset, "Attempt to delete assets from hidden project"},
      {DiffError::actionNotImplemented, "Diff action is not implemented for this type of diff"},
  };
  std::unordered_set<DiffError> distinct;
  for (const auto& [errorCase, text] : texts) {
    const DiffError error(errorCase);
    EXPECT_EQ(error.what(), text);
    EXPECT_EQ(error.errorDescription(), text);
    distinct.insert(error);
    distinct.insert(DiffError(errorCase));
  }
  EXPECT_EQ(distinct.size(), texts.size()) << "equal and hashed by case alone";
}

TEST(ExistingProjectTest, AnswersItsRowEveryTime) {
  store::CDProjectReadOnly row;
  row.managedObjectId = {"CDProject", 7};
  row.apiProjectId = "project-7";
  row.filePath = "Holiday";
  const ExistingProject provider(row);
  const FutureCdProjectProvider& asProvider = provider;

  EXPECT_EQ(asProvider.getCdProject(), row);
  EXPECT_EQ(asProvider.getCdProject(), row);
}

}  // namespace
}  // namespace tessary
