// Projects gone from the server, through the app's sync pass against a real folder, store,
// devservice and a private Trash.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/projects.h"
#include "platform/trash/trash.h"
#include "sync/changes/server_project_deleted.h"
#include "tests/support/temporary_trash.h"
#include "tests/sync/real_pass_fixture.h"

namespace tessary::test {
namespace {

using ::testing::IsEmpty;

class ServerProjectDeletedTest : public RealPassFixture {
 protected:
  ServerProjectDeletedTest() : trash(TemporaryTrash::forThisProcess()) {}

  // A synced project with a synced file, a file never uploaded, and a scrap that stays.
  void syncedAlbumWithADraft() {
    album = syncedProject("p-1", "Album");
    syncedFile(&album, "mix/take.wav", "take");
    scrap = syncedFile(nullptr, "notes.txt", "notes");
    writeFile(syncDirectory / "Album" / "draft.txt", "never uploaded");
    service.clearRequests();
  }

  void expectAlbumInTheTrashAndItsRowsGone() {
    EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Album"));
    const auto trashed = trash.trashedItemFrom(syncDirectory / "Album");
    ASSERT_TRUE(trashed);
    EXPECT_EQ(readFile(*trashed / "mix" / "take.wav"), "take");
    EXPECT_EQ(readFile(*trashed / "draft.txt"), "never uploaded");
    // The project's rows went with it; the scrap's stayed.
    EXPECT_THAT(cd->loadProjects(), IsEmpty());
    EXPECT_THAT(cd->loadProjectAssets("p-1"), IsEmpty());
    EXPECT_EQ(cd->loadScraps(), std::vector<store::CDAssetReadOnly>{scrap});
    EXPECT_EQ(readFile(syncDirectory / "notes.txt"), "notes");
    // Nothing of it went to the server, and nobody was asked.
    EXPECT_THAT(requestsWith("POST"), IsEmpty());
    EXPECT_THAT(requestsWith("DELETE"), IsEmpty());
    EXPECT_FALSE(statusOf(syncDirectory / "Album" / "draft.txt")) << "no upload of it was even tried";
    EXPECT_TRUE(logged("Resolved: Deleted server project: Album"));
    EXPECT_EQ(statusOf(syncDirectory / "Album"), "Syncing");
  }

  const TemporaryTrash& trash;
  store::CDProjectReadOnly album;
  store::CDAssetReadOnly scrap;
};

TEST_F(ServerProjectDeletedTest, AProjectDeletedOnTheServerGoesToTheTrashWithEveryFile) {
  syncedAlbumWithADraft();
  Api::Projects::delete_(*api, "p-1");
  service.clearRequests();

  runPass();

  expectAlbumInTheTrashAndItsRowsGone();
}

TEST_F(ServerProjectDeletedTest, AProjectClosedOnTheServerGoesToTheTrashWithEveryFile) {
  syncedAlbumWithADraft();
  service.setClosed("p-1", true);

  runPass();

  expectAlbumInTheTrashAndItsRowsGone();
  EXPECT_TRUE(service.findProject("p-1")) << "the server keeps its closed project";
}

TEST_F(ServerProjectDeletedTest, AFolderThatCannotGoToTheTrashStaysWithItsRowsAndShowsTheFailure) {
  syncedAlbumWithADraft();
  service.setClosed("p-1", true);
  // The folder is away while the change runs, as if moved after the listing.
  const auto aside = folder.path() / "aside";
  std::filesystem::rename(syncDirectory / "Album", aside);
  ServerProjectDeleted change(cd, DiskItem(syncDirectory, "Album", true, *album.systemFileId, clock.now()), album,
                              ResolutionPriority::projects, changeServices());
  try {
    change.resolve();
    ADD_FAILURE() << "resolved";
  } catch (const platform::trash::TrashError&) {
    change.recordFailure(std::current_exception());
  }

  EXPECT_EQ(cd->loadProjects().at(0).syncStatus, "SyncFailed");
  EXPECT_EQ(cd->loadProjectAssets("p-1").size(), 1u);
  EXPECT_EQ(statusOf(syncDirectory / "Album"), "SyncFailed");

  std::filesystem::rename(aside, syncDirectory / "Album");
  runPass();

  EXPECT_FALSE(std::filesystem::exists(syncDirectory / "Album"));
  EXPECT_TRUE(trash.trashedItemFrom(syncDirectory / "Album"));
  EXPECT_THAT(cd->loadProjects(), IsEmpty());
}

}  // namespace
}  // namespace tessary::test
