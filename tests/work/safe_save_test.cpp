// The one save path: the target replaced only by a complete new file, links
// followed, non-regular targets refused, permission bits kept, long names,
// a full disk; and the refusals checked before any load.
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "../formats/fake_worker.h"
#include "codec/source.h"
#include "tests/child.h"
#include "formats/format.h"
#include "work/load_check.h"
#include "work/safe_save.h"
#include "work/worker.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so a missing target fails the content
// comparison instead of throwing.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before the caller goes on to chmod it or save over it. An existing file is truncated
// in place and keeps its owner and mode.
void spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Directory order is unspecified, hence the sort. Names starting with a dot are listed too, so a
// temporary file left behind by a save shows up as an extra entry.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Follows links. The mask keeps the set-id and sticky bits as well as the nine permission bits; a
// failed stat gives 0.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Saves read the global picture and report through the global fake_worker, so SetUp prepares a
// fresh picture and an empty directory for each test. Derived fixtures must call this SetUp before
// using dir or path().
class SafeSave : public WorkerTest {
 protected:
  std::string dir;
  void SetUp() override {
    WorkerTest::SetUp();
    // The process id keeps test processes running at the same time apart; the removal that follows
    // clears what an earlier process with the same id may have left.
    dir = "/tmp/lumivu_safe_" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A small 24-bit picture to save.
    set_picture_geometry(7, 5, 24);
    ASSERT_TRUE(allocate_picture_pixels());
    // The cast wraps, so the bytes vary: byte 36 is 252, byte 37 would be 259 and is stored as 3.
    for (uint32_t i = 0; i < picture.stride * picture.height; ++i) picture.pixels[i] = static_cast<uint8_t>(i * 7);
  }
  void TearDown() override {
    // The writer override is global, and a test may leave it set or return early from a failed
    // ASSERT. Clearing it here keeps it from reaching the next test.
    safe_save_writer = nullptr;
    fs::remove_all(dir);
    WorkerTest::TearDown();
  }
  std::string path(const std::string& n) const { return dir + "/" + n; }
  int save(const std::string& target, uint16_t format = FMT_BMP) {
    JobRequest req = job(target);
    req.format = format;
    return safe_save(req);
  }
};

TEST_F(SafeSave, ReplacesTheTargetKeepingItsPermissionBits) {
  spit(path("pic.bmp"), "old");
  chmod(path("pic.bmp").c_str(), 0600);
  ASSERT_EQ(save(path("pic.bmp")), 1);
  EXPECT_EQ(slurp(path("pic.bmp")).substr(0, 2), "BM");
  EXPECT_EQ(mode_of(path("pic.bmp")), 0600u);
  EXPECT_TRUE(fake_worker.messages.empty());
  // The exact listing also shows that no temporary file stayed beside the target.
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"pic.bmp"});
}

TEST_F(SafeSave, NewFileGetsTheUsualMode) {
  // The mask is process-wide, so it is restored before the first ASSERT, which could return early
  // and leave it in force for later tests. A usual creation mode of 0666 under 027 gives 0640.
  mode_t old_mask = umask(027);
  int ok = save(path("new.bmp"));
  umask(old_mask);
  ASSERT_EQ(ok, 1);
  // Not the temporary file's private 0600.
  EXPECT_EQ(mode_of(path("new.bmp")), 0640u);
}

TEST_F(SafeSave, FollowsSymbolicLinksAndKeepsTheLink) {
  fs::create_directory(path("real"));
  spit(path("real/target.bmp"), "old");
  // A relative link is resolved from the folder that holds it, not from the working directory.
  // link2.bmp leads to link.bmp and then to real/target.bmp, so the save has two links to follow.
  fs::create_symlink("real/target.bmp", path("link.bmp"));
  fs::create_symlink("link.bmp", path("link2.bmp"));
  ASSERT_EQ(save(path("link2.bmp")), 1);
  EXPECT_TRUE(fs::is_symlink(path("link.bmp")));
  EXPECT_TRUE(fs::is_symlink(path("link2.bmp")));
  EXPECT_EQ(slurp(path("real/target.bmp")).substr(0, 2), "BM");
  EXPECT_EQ(names_in(path("real")), std::vector<std::string>{"target.bmp"});
  // A dangling link names the file to create.
  fs::create_symlink("real/fresh.bmp", path("dangling.bmp"));
  ASSERT_EQ(save(path("dangling.bmp")), 1);
  EXPECT_TRUE(fs::is_regular_file(path("real/fresh.bmp")));
  EXPECT_TRUE(fs::is_symlink(path("dangling.bmp")));
}

TEST_F(SafeSave, RefusesTargetsThatAreNotRegularFiles) {
  // Opening a FIFO for writing blocks until a reader appears, so a save that tried to open this
  // one would hang the test rather than fail it.
  ASSERT_EQ(mkfifo(path("fifo.bmp").c_str(), 0644), 0);
  fs::create_directory(path("dir.bmp"));
  // The two links name each other, so resolving either one ends in ELOOP, whose text is the reason
  // expected below.
  fs::create_symlink("loop2.bmp", path("loop1.bmp"));
  fs::create_symlink("loop1.bmp", path("loop2.bmp"));
  struct Case {
    std::string target, message;
  };
  const Case cases[] = {
      {path("fifo.bmp"), "Cannot save fifo.bmp: it is not a regular file"},
      {path("dir.bmp"), "Cannot save dir.bmp: it is a directory"},
      {path("loop1.bmp"), "Cannot save loop1.bmp: Too many levels of symbolic links"},
      {"/dev/null", "Cannot save null: it is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    fake_worker.messages.clear();
    EXPECT_EQ(save(c.target), 0);
    ASSERT_EQ(fake_worker.messages.size(), 1u);
    EXPECT_EQ(fake_worker.messages[0].text, c.message);
    EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);
  }
  EXPECT_TRUE(fs::is_fifo(path("fifo.bmp")));
  EXPECT_TRUE(fs::is_empty(path("dir.bmp")));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"dir.bmp", "fifo.bmp", "loop1.bmp", "loop2.bmp"}));
}

TEST_F(SafeSave, LongestLegalNameSaves) {
  // One character below the usual 255-byte limit for a name. A temporary name made by adding to
  // the whole target name would exceed that limit, so the template has to stay within it by
  // itself.
  const std::string name = std::string(250, 'n') + ".bmp";  // 254 characters
  ASSERT_EQ(name.size(), 254u);
  ASSERT_EQ(save(path(name)), 1) << (fake_worker.messages.empty() ? "" : fake_worker.messages[0].text);
  EXPECT_EQ(names_in(dir), std::vector<std::string>{name});
  std::string temp = save_temp_template(path(name));
  // Taking off the directory and its slash leaves the length of the bare file name. The prefix
  // compared next is 13 characters long.
  EXPECT_LE(temp.size() - dir.size() - 1, 255u);
  EXPECT_EQ(temp.substr(dir.size() + 1, 13), ".lumivu-save-");
}

// Seam writers write where every writer does: into the descriptor handed on.
void write_destination(const JobRequest& req, const char* bytes) {
  FileHandle f = open_destination(req);
  // ASSERT macros return without a value, so this helper has to be void; a failure leaves only the
  // helper, and the calling writer still runs on to its own return.
  ASSERT_TRUE(f != nullptr);
  std::fputs(bytes, f.get());
}

// Stands for a writer that fails midway: some bytes are already in the destination, it has shown
// its own message, and it returns 0.
int partial_writer(const JobRequest& req) {
  write_destination(req, "BM half");
  worker_message_box("Output file write error", WORKER_ERROR_STYLE);
  return 0;
}

TEST_F(SafeSave, FailedWriterLeavesTheOldFileOrNothing) {
  spit(path("old.bmp"), "precious");
  safe_save_writer = partial_writer;
  EXPECT_EQ(save(path("old.bmp")), 0);
  // The same failure with no older file: the listing below must show neither new.bmp nor a
  // temporary file.
  EXPECT_EQ(save(path("new.bmp")), 0);
  EXPECT_EQ(slurp(path("old.bmp")), "precious");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"old.bmp"});
}

// Reports success without looking for a cancel, so only a check made after the writer returns can
// stop the replacement.
int complete_writer(const JobRequest& req) {
  write_destination(req, "BM complete");
  return 1;
}

TEST_F(SafeSave, CancelAfterTheWriterFinishedKeepsTheOldFile) {
  spit(path("old.bmp"), "precious");
  safe_save_writer = complete_writer;
  fake_worker.cancel_after_reports = 0;  // cancel requested from the start
  EXPECT_EQ(save(path("old.bmp")), 0);
  EXPECT_EQ(slurp(path("old.bmp")), "precious");
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"old.bmp"});
  EXPECT_TRUE(fake_worker.messages.empty()) << "a cancel is not an error";
  // With the cancel turned off, the same writer and target succeed, which shows that the cancel
  // alone stopped the first save.
  fake_worker.cancel_after_reports = -1;
  EXPECT_EQ(save(path("old.bmp")), 1);
  EXPECT_EQ(slurp(path("old.bmp")), "BM complete");
}

TEST_F(SafeSave, MissingDirectoryIsReportedWithTheReason) {
  EXPECT_EQ(save(path("none/out.bmp")), 0);
  ASSERT_EQ(fake_worker.messages.size(), 1u);
  EXPECT_EQ(fake_worker.messages[0].text, "Could not open output file! (No such file or directory)");
}

TEST_F(SafeSave, FullDiskLeavesTheOldFileByteForByte) {
  const std::string mnt = path("small");
  fs::create_directory(mnt);
  // Mounting needs privileges, so without them the test is skipped. The small size makes the disk
  // really run out of space instead of simulating an error.
  if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::string old(20000, 'o');
  spit(mnt + "/pic.bmp", old);
  // A picture far larger than the space left.
  free_picture_pixels();
  // 200 x 200 pixels of 3 bytes are 120000 bytes, while the whole file system holds 65536 and the
  // old file already takes 20000 of them.
  set_picture_geometry(200, 200, 24);
  ASSERT_TRUE(allocate_picture_pixels());
  std::memset(picture.pixels, 0x5A, size_t{picture.stride} * picture.height);
  int ok = save(mnt + "/pic.bmp");
  std::string after = slurp(mnt + "/pic.bmp");
  std::vector<std::string> names = names_in(mnt);
  // The file's content and the listing were copied before this, because unmounting discards the
  // tmpfs. The checks come afterwards, so a failed one cannot leave it mounted in the way of
  // TearDown.
  umount(mnt.c_str());
  EXPECT_EQ(ok, 0);
  EXPECT_FALSE(fake_worker.messages.empty());
  // Comparing inside EXPECT_TRUE keeps 20000 bytes of content out of the failure output.
  EXPECT_TRUE(after == old) << "old file changed";
  EXPECT_EQ(names, std::vector<std::string>{"pic.bmp"});
}

TEST_F(SafeSave, VariantsTheSaveAsDialogNeverGivesAreNotSupported) {
  for (uint16_t code : {uint16_t{FMT_ALL_FILES}, uint16_t{FMT_BMP_ANY}, uint16_t{FMT_JPEG_HSI}, uint16_t{FMT_TIFF},
                        uint16_t{FMT_OPEN_FAILED}}) {
    SCOPED_TRACE(code);
    fake_worker.messages.clear();
    EXPECT_EQ(save(path("out.img"), code), 0);
    ASSERT_EQ(fake_worker.messages.size(), 1u);
    EXPECT_EQ(fake_worker.messages[0].text, "Format not supported yet.");
    EXPECT_EQ(fake_worker.messages[0].style, WORKER_ERROR_STYLE);
    // The refusal must come without any file having been created, temporary or final.
    EXPECT_TRUE(names_in(dir).empty());
  }
}

// What someone who can write the directory does between the temporary
// file's creation and the writer's first write: the name becomes a link to
// a file only the saving user may write.
const char* victim_path = nullptr;
int swapping_writer(const JobRequest& req) {
  char link[64], temp[4096];
  // The entry under /proc/self/fd is a link to the open file's current path, which gives the
  // temporary name from the descriptor alone.
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", req.output_fd);
  // readlink does not end the text with a zero, so one byte is kept free for the one stored below.
  ssize_t n = readlink(link, temp, sizeof temp - 1);
  if (n <= 0) return 0;
  temp[n] = '\0';
  if (unlink(temp) != 0 || symlink(victim_path, temp) != 0) return 0;
  // The real writers run with the request unchanged. Its descriptor still refers to the unlinked
  // file, so bytes written through it miss the new link, whereas opening the name again would
  // reach the victim.
  return save_dispatch(req);
}

TEST_F(SafeSave, TemporaryNameSwappedForALinkWritesNothingThroughIt) {
  const std::string victim = path("victim");
  // Points into the string's own buffer, so victim must stay alive and unchanged while
  // swapping_writer can run.
  victim_path = victim.c_str();
  // An 8-bit picture too, for the GIF writer's own path and the palette variants.
  struct Case {
    uint16_t format;
    uint32_t bits;
  };
  const Case cases[] = {
      {FMT_BMP_OS2_1X, 24},
      {FMT_BMP, 24},
      {FMT_BMP_WIN_RLE, 8},
      {FMT_BMP_OS2_2, 8},
      {FMT_BMP_OS2_2_RLE, 24},
      {FMT_GIF, 8},
      {FMT_GIF, 24},
      {FMT_JPEG, 24},
      {FMT_TARGA, 8},
      {FMT_TIFF_COMPRESSED, 24},
      {FMT_TIFF_UNCOMPRESSED, 8},
      {FMT_PCX, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << c.bits << " bits");
    free_picture_pixels();
    set_picture_geometry(9, 4, c.bits);
    ASSERT_TRUE(allocate_picture_pixels());
    std::memset(picture.pixels, 3, size_t{picture.stride} * picture.height);
    // Both files are written anew for every format, so damage done in one round cannot hide or
    // cause a failure in the next.
    spit(victim, "root's own");
    chmod(victim.c_str(), 0600);
    spit(path("out.img"), "old");
    fake_worker.messages.clear();
    safe_save_writer = swapping_writer;
    EXPECT_EQ(save(path("out.img"), c.format), 0);
    safe_save_writer = nullptr;
    EXPECT_EQ(slurp(victim), "root's own");
    EXPECT_EQ(slurp(path("out.img")), "old");
    // Renaming the swapped name over the target would have put the link itself here.
    EXPECT_FALSE(fs::is_symlink(path("out.img")));
    ASSERT_FALSE(fake_worker.messages.empty());
    // The last message is compared, which leaves room for a writer to have shown one of its own
    // earlier.
    EXPECT_EQ(fake_worker.messages.back().text, "Could not replace out.img (its temporary file was replaced)");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"out.img", "victim"}));
  }
}

// Saves as the unprivileged user nobody in a child process (the test runs
// as root to set the files up).
constexpr uid_t NOBODY = 65534;
constexpr gid_t NOGROUP = 65534;

// Giving up root cannot be undone, so it happens in a child, and the answer is set there too. The
// messages come back in the ChildRun.
ChildRun save_as_nobody(const std::string& target, uint16_t answer) {
  return run_in_child([&] {
    // The groups must go first: after setuid the process no longer has the right to change them.
    // The -2 tells a failed switch from safe_save's 0 and 1.
    if (setgroups(0, nullptr) != 0 || setgid(NOGROUP) != 0 || setuid(NOBODY) != 0) return -2;
    fake_worker.answer = answer;
    JobRequest req = job(target);
    req.format = FMT_BMP;
    return safe_save(req);
  });
}

struct Owner {
  uid_t uid;
  gid_t gid;
};
Owner owner_of(const std::string& p) {
  // Zeroed first, so a failed stat reads as owner 0 and group 0, the same as a file of root's.
  struct stat st {};
  stat(p.c_str(), &st);
  return {st.st_uid, st.st_gid};
}

class SaveAsAnotherUser : public SafeSave {
 protected:
  void SetUp() override {
    SafeSave::SetUp();
    // A skip in SetUp keeps the test body from running, but TearDown still does, so the base SetUp
    // comes first.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make files of two users";
  }
};

// Replacing by rename needs write permission on the folder, not on the file. In the first and
// third cases the folder alone would allow it, so the save must also respect the file's own
// permissions.
TEST_F(SaveAsAnotherUser, FilesTheUserCannotWriteAreNotReplaced) {
  struct Case {
    const char* name;
    mode_t dir_mode;
    uid_t file_owner;
    mode_t file_mode;
  };
  const Case cases[] = {
      {"world-writable folder, another owner's file", 0777, 0, 0644},
      {"sticky folder, another owner's file", 01777, 0, 0644},
      {"own folder, own read-only file", 0755, NOBODY, 0444},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // c is a reference into cases, so the pointer difference is its index and the folders are f0,
    // f1 and f2.
    const std::string folder = path("f" + std::to_string(&c - cases));
    fs::create_directory(folder);
    const std::string target = folder + "/pic.bmp";
    spit(target, "precious");
    // Mode 0755 also marks the one case where the folder belongs to the user; the other two
    // folders stay root's.
    ASSERT_EQ(chown(folder.c_str(), c.dir_mode == 0755 ? NOBODY : 0, 0), 0);
    ASSERT_EQ(chmod(folder.c_str(), c.dir_mode), 0);
    ASSERT_EQ(chown(target.c_str(), c.file_owner, c.file_owner == 0 ? 0 : NOGROUP), 0);
    ASSERT_EQ(chmod(target.c_str(), c.file_mode), 0);
    // The answer is yes, so a refusal cannot come from a declined question; the single expected
    // message shows that none was asked.
    ChildRun r = save_as_nobody(target, MBID_YES);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.messages, std::vector<std::string>{"Could not open output file! (Permission denied)"});
    EXPECT_EQ(slurp(target), "precious");
    EXPECT_EQ(owner_of(target).uid, c.file_owner);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"pic.bmp"});
  }
}

TEST_F(SaveAsAnotherUser, AnOwnerThatCannotBeKeptIsAskedAbout) {
  // Another owner's file the user may write through its group.
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  const std::string target = path("shared.bmp");
  // No comes first and must leave root's file in place, so the yes round starts from the same
  // state.
  for (uint16_t answer : {uint16_t{MBID_NO}, uint16_t{MBID_YES}}) {
    SCOPED_TRACE(answer == MBID_YES ? "yes" : "no");
    spit(target, "shared");
    // An unprivileged user cannot give a file to root, so keeping this owner fails with "Operation
    // not permitted". Group write permission in mode 0664 is what lets the save get as far as the
    // question.
    ASSERT_EQ(chown(target.c_str(), 0, NOGROUP), 0);
    ASSERT_EQ(chmod(target.c_str(), 0664), 0);
    ChildRun r = save_as_nobody(target, answer);
    EXPECT_EQ(r.messages, std::vector<std::string>{"Cannot keep the owner and group of shared.bmp (Operation not "
                                                   "permitted).  Do you want to continue?"});
    if (answer == MBID_NO) {
      EXPECT_EQ(r.result, 0);
      EXPECT_EQ(slurp(target), "shared");
      EXPECT_EQ(owner_of(target).uid, 0u);
    } else {
      EXPECT_EQ(r.result, 1);
      EXPECT_EQ(slurp(target).substr(0, 2), "BM");
      // The group the user belongs to is kept; the owner becomes the user.
      EXPECT_EQ(owner_of(target).uid, NOBODY);
      EXPECT_EQ(owner_of(target).gid, NOGROUP);
      EXPECT_EQ(mode_of(target), 0664u);
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"shared.bmp"});
  }
}

// Adds nothing to the fixture; it gives the load checks a suite name of their own while sharing
// the directory and helpers.
class LoadRefusal : public SafeSave {};

TEST_F(LoadRefusal, NonRegularAndEmptyFilesAreRefusedBeforeOpening) {
  spit(path("empty"), "");
  // The explicit length keeps the two zero bytes; built from the literal alone, the string would
  // end after "hsi1".
  spit(path("hsi"), std::string("hsi1\0\0", 6));
  spit(path("ok.bmp"), "BM....");
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  fs::create_directory(path("dir"));
  struct Case {
    std::string file;
    uint16_t code;
    const char* refusal;
    std::string reason;
  };
  const Case cases[] = {
      {path("empty"), FMT_EMPTY, "Unrecognized image format", ""},
      {path("hsi"), FMT_JPEG_HSI, "Unsupported JPEG format", ""},
      {path("ok.bmp"), FMT_BMP, nullptr, ""},
      {path("missing"), FMT_OPEN_FAILED, "Could not open file!", "No such file or directory"},
      {path("fifo"), FMT_OPEN_FAILED, "Could not open file!", "not a regular file"},
      {path("dir"), FMT_OPEN_FAILED, "Could not open file!", "Is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    LoadCheck check = check_load_file(c.file);
    EXPECT_EQ(check.code, c.code);
    // EXPECT_STREQ accepts null pointers and treats null as equal only to null, so the accepted
    // file, ok.bmp, fits in the same table. The reason is filled only where the file could not be
    // opened as a regular file, not where its content was refused.
    EXPECT_STREQ(check.refusal, c.refusal);
    EXPECT_EQ(check.reason, c.reason);
  }
}

}  // namespace
