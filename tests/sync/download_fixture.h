#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/download.h"
#include "foundation/file_url.h"
#include "sync/detection/diff_detector.h"
#include "sync/sync_status_writer.h"
#include "tests/sync/detection_service_fixture.h"

namespace tessary::test {

// Changes that bring the server's side to the disk, run as a pass runs them: the real sync folder,
// the real store and the devservice.
class DownloadFixture : public DetectionServiceFixture {
 protected:
  // Runs the change as a pass does: its chosen action, and the failure record when that throws.
  // Answers whether it succeeded.
  static bool carryOut(Diff& change) {
    try {
      if (change.checkAllowed() == ResolutionAction::notPermitted) {
        change.handleNotPermitted();
      } else {
        change.resolve();
      }
      return true;
    } catch (...) {
      change.recordFailure(std::current_exception());
      return false;
    }
  }

  // Resolves the change and records its failure as a pass does; true when it failed with `Error`.
  template <typename Error>
  static bool failsWith(Diff& change) {
    try {
      change.resolve();
    } catch (const Error&) {
      change.recordFailure(std::current_exception());
      return true;
    } catch (...) {
      change.recordFailure(std::current_exception());
      return false;
    }
    return false;
  }

  std::vector<std::shared_ptr<Diff>> detectChanges() {
    const auto detector = makeDetector();
    detector->detect();
    return detector->collectDiffs();
  }

  // Detection and every change it found, in order; the descriptions of those that failed.
  std::vector<std::string> runPass() {
    std::vector<std::string> failed;
    for (const auto& change : detectChanges()) {
      if (!carryOut(*change)) failed.push_back(change->logDescription());
    }
    return failed;
  }


  std::vector<store::CDAssetReadOnly> rowsOf(const std::optional<std::string>& projectId = std::nullopt) {
    return projectId ? cd->loadProjectAssets(*projectId) : cd->loadScraps();
  }

  std::optional<store::CDAssetReadOnly> rowOf(const std::string& assetId,
                                              const std::optional<std::string>& projectId = std::nullopt) {
    for (const auto& row : rowsOf(projectId)) {
      if (row.apiAssetId == assetId) return row;
    }
    return std::nullopt;
  }

  // Requests that change something on the server.
  std::vector<std::string> changeRequests() const {
    std::vector<std::string> sent;
    for (const auto& request : service.requests()) {
      if (request.method != "GET") sent.push_back(request.method + " " + request.target + " " + request.bodyExcerpt);
    }
    return sent;
  }

  // Every item below `root`, as paths relative to it.
  static std::vector<std::string> itemsBelow(const std::filesystem::path& root) {
    std::vector<std::string> items;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
      items.push_back(entry.path().lexically_relative(root).string());
    }
    std::sort(items.begin(), items.end());
    return items;
  }

  // Download temporary folders left anywhere in the sync folder.
  std::vector<std::string> downloadLeftovers() const {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(syncDirectory)) {
      if (Api::Download::isTemporaryName(entry.path().filename().string())) left.push_back(entry.path());
    }
    return left;
  }
};

}  // namespace tessary::test
