// label: platform
// What a user reads when the private folders cannot be used: the folder, the
// one cause that applies (never a list of possible ones) and the command or
// setting that mends it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/private_files.h"

namespace quorvex::platform {
namespace LUMETRA_FILE_LOCAL {

namespace fs = std::filesystem;

// A temporary parent folder from mkdtemp, removed with everything under it when the case ends.
class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "lumetra-advice-XXXXXX").string();
    // mkdtemp replaces the X's in place, hence the mutable string; its result is not checked.
    path_ = ::mkdtemp(pattern.data());
    // Another user may pass through it (the unprivileged child below).
    ::chmod(path_.c_str(), 0711);
  }
  ~Scratch() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Turns a refusal into a value: the error carried by Failure<PrivateFilesError>, or nullopt when
// prepare succeeds; other exception types pass through.
std::optional<PrivateFilesError> prepareFails(const PrivateDirectory& directory) {
  try {
    directory.prepare();
  } catch (const Failure<PrivateFilesError>& failure) {
    return failure.error();
  }
  return std::nullopt;
}

// The account name from the passwd database, or the uid as decimal text when there is no entry;
// expected texts are built with it too, so both sides agree on such hosts.
std::string userName(uid_t uid) {
  const passwd* entry = ::getpwuid(uid);
  return entry ? entry->pw_name : std::to_string(uid);
}

struct Expected {
  std::string cause;
  std::string remedy;
};

// Checks advise() field by field, then describe(), which must be the folder in typographic quotes,
// a colon, and then cause and remedy joined by one space.
void expectAdvice(const std::optional<PrivateFilesError>& error, const fs::path& folder, const Expected& expected) {
  // The ASSERT returns from this helper only, so the caller goes on with its next step.
  ASSERT_TRUE(error.has_value()) << "no refusal";
  const PrivateFilesAdvice advice = advise(*error);
  EXPECT_EQ(advice.folder, folder.string());
  EXPECT_EQ(advice.cause, expected.cause);
  EXPECT_EQ(advice.remedy, expected.remedy);
  EXPECT_EQ(describe(*error), "‘" + folder.string() + "’: " + expected.cause + " " + expected.remedy);
}

TEST(PrivateFolderAdvice, NamesTheOneCauseOfAnUntrustedFolderAndItsRemedy) {
  struct Case {
    const char* name;
    // make builds whatever lies at root before prepare runs, and expected receives root already
    // wrapped in single quotes for the shell.
    std::function<void(const fs::path& root)> make;
    PrivateFilesError::Cause cause;
    std::function<Expected(const std::string& quotedRoot)> expected;
  };
  // Effective user's name, used in the chown remedy of the root-only case.
  const std::string me = userName(::geteuid());
  std::vector<Case> cases = {
      {"group may write", [](const fs::path& root) {
         fs::create_directory(root);
         ::chmod(root.c_str(), 0775);
       },
       PrivateFilesError::Cause::writableByOthers,
       [](const std::string& root) {
         // The cause quotes the folder's mode as four octal digits, here 0775, and the remedy is
         // chmod 700 on the quoted root.
         return Expected{"같은 그룹의 다른 사용자도 쓸 수 있는 폴더입니다(권한 0775). 다른 사용자가 신뢰 호스트를 심을 수 "
                         "있어 쓰지 않습니다.",
                         "이 사용자만 쓸 수 있게 바꾸세요: chmod 700 " + root};
       }},
      {"everyone may write", [](const fs::path& root) {
         fs::create_directory(root);
         ::chmod(root.c_str(), 0777);
       },
       PrivateFilesError::Cause::writableByOthers,
       [](const std::string& root) {
         return Expected{"모든 사용자가 쓸 수 있는 폴더입니다(권한 0777). 다른 사용자가 신뢰 호스트를 심을 수 있어 쓰지 "
                         "않습니다.",
                         "이 사용자만 쓸 수 있게 바꾸세요: chmod 700 " + root};
       }},
      {"a link",
       [](const fs::path& root) {
         fs::create_directory(root.parent_path() / "target");
         // The link leads to an ordinary folder, so only being a link makes it untrusted.
         fs::create_directory_symlink(root.parent_path() / "target", root);
       },
       PrivateFilesError::Cause::link,
       [](const std::string& root) {
         return Expected{"폴더 대신 심볼릭 링크가 있습니다. 링크가 가리키는 곳은 다른 사용자가 바꿀 수 있어 쓰지 않습니다.",
                         "링크를 지우고 다시 시작하세요: rm " + root};
       }},
      {"a file", [](const fs::path& root) { std::ofstream(root) << "x"; }, PrivateFilesError::Cause::notAFolder,
       [](const std::string& root) {
         return Expected{"폴더가 있어야 할 자리에 다른 파일이 있습니다.",
                         "그 파일을 옮기세요: mv " + root + " " + root.substr(0, root.size() - 1) + ".old'"};
       }},
  };
  // Giving a folder to another uid needs root, so the foreign-owner case is added only when
  // running as root.
  if (::geteuid() == 0) {
    cases.push_back({"another user's",
                     [](const fs::path& root) {
                       fs::create_directory(root);
                       ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);
                     },
                     PrivateFilesError::Cause::otherOwner, [me](const std::string& root) {
                       // The owner is named as user name followed by uid, and the remedy is a
                       // recursive chown to the current user.
                       return Expected{"다른 사용자(" + userName(65534) +
                                           " (uid 65534))의 폴더입니다. 그 사용자가 기기 신원과 신뢰 기록을 바꿀 수 "
                                           "있어 쓰지 않습니다.",
                                       "이 사용자의 것으로 바꾸세요: sudo chown -R " + me + " " + root};
                     }});
  }
  // Each case starts from a fresh Scratch, so what make leaves behind never reaches the next case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    const fs::path root = scratch.path() / "lumetra";
    c.make(root);
    // prepare is asked for scratch/lumetra/secrets, but the advice must name root,
    // scratch/lumetra, where the fault lies.
    const auto error = prepareFails(PrivateDirectory(scratch.path(), {"lumetra", "secrets"}));
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind, PrivateFilesError::Kind::untrusted);
    EXPECT_EQ(error->cause, c.cause);
    // Quoting root here matches the single quotes the remedy is expected to put around paths.
    expectAdvice(error, root, c.expected("'" + root.string() + "'"));
  }
}

// A settings file refused by its own checks is advised on as a file.
TEST(PrivateFolderAdvice, AFileRefusedWithoutACauseIsExaminedAgain) {
  Scratch scratch;
  const fs::path file = scratch.path() / "settings.json";
  std::ofstream(file) << "{}";
  ::chmod(file.c_str(), 0664);
  // Built by hand without a cause, as a file's own checks raise it; advise must examine the file
  // itself to find mode 0664 and give chmod 600, not a folder's chmod 700.
  expectAdvice(PrivateFilesError{PrivateFilesError::Kind::untrusted, file.string()}, file,
               {"같은 그룹의 다른 사용자도 쓸 수 있는 파일입니다(권한 0664). 다른 사용자가 신뢰 호스트를 심을 수 있어 "
                "쓰지 않습니다.",
                "이 사용자만 쓸 수 있게 바꾸세요: chmod 600 '" + file.string() + "'"});
}

TEST(PrivateFolderAdvice, AFolderThatCannotBeMadeSaysWhereAndWhy) {
  Scratch scratch;
  const fs::path file = scratch.path() / "data";
  std::ofstream(file) << "x";
  // The base path runs through a regular file, so making the folders fails with a system error,
  // and existingParent records the deepest part of the path that exists, the file.
  const auto error = prepareFails(PrivateDirectory(file / "share", {"lumetra", "secrets"}));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, PrivateFilesError::Kind::unusable);
  EXPECT_EQ(error->cause, PrivateFilesError::Cause::systemError);
  EXPECT_EQ(error->existingParent, file.string());
  const std::string quoted = "'" + file.string() + "'";
  // The folder named is the one asked for, file/share, and the remedy offers both moving the file
  // and pointing the XDG variables elsewhere.
  expectAdvice(error, file / "share",
               {"이 폴더를 만들 수 없습니다. 경로의 ‘" + file.string() + "’이(가) 폴더가 아니라 파일입니다.",
                "그 파일을 옮기거나(mv " + quoted + " '" + file.string() +
                    ".old') XDG_DATA_HOME(설정 폴더라면 XDG_CONFIG_HOME)을 다른 폴더로 지정하세요."});
}

// A data folder the user may not write: as root no permission stops the
// process, so an unprivileged child meets it.
TEST(PrivateFolderAdvice, AFolderWithoutWritePermissionNamesItsOwnerOrTheMode) {
  struct Case {
    const char* name;
    uid_t baseOwner;
    std::string (*expectedCause)(const std::string& base);
    std::string (*expectedRemedy)(const std::string& base, const std::string& me);
  };
  // Cause and remedy are functions of the base path and the reading user's name, since both are
  // known only after the folders are made.
  const Case cases[] = {
      {"the user's own, read-only", 65534,
       [](const std::string& base) { return "이 폴더를 만들거나 열 수 없습니다. ‘" + base + "’에 쓸 권한이 없습니다."; },
       [](const std::string& base, const std::string&) {
         return "이 사용자가 쓸 수 있게 하세요: chmod u+rwx '" + base + "'";
       }},
      {"another user's", 0,
       [](const std::string& base) {
         return "이 폴더를 만들거나 열 수 없습니다. ‘" + base + "’은(는) 다른 사용자(" + userName(0) +
                " (uid 0))의 폴더라 이 사용자가 쓸 수 없습니다.";
       },
       [](const std::string& base, const std::string& me) {
         return "이 사용자의 것으로 바꾸세요: sudo chown " + me + " '" + base + "'";
       }},
  };
  const bool root = ::geteuid() == 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The uid 0 owner needs chown, so a run without root skips that case; the read-only case then
    // runs in-process as the folder's owner.
    if (!root && c.baseOwner == 0) continue;
    Scratch scratch;
    const fs::path base = scratch.path() / "share";
    fs::create_directory(base);
    ::chmod(base.c_str(), 0555);
    if (root) {
      ASSERT_EQ(::chown(base.c_str(), c.baseOwner, c.baseOwner), 0);
    }
    // Flattens the advice into three lines, or "no refusal", so the result can cross the pipe from
    // the child as plain text.
    const auto advised = [&]() -> std::string {
      const auto error = prepareFails(PrivateDirectory(base, {"lumetra", "secrets"}));
      if (!error) return "no refusal";
      const PrivateFilesAdvice advice = advise(*error);
      return advice.folder + "\n" + advice.cause + "\n" + advice.remedy;
    };
    std::string got;
    if (!root) {
      got = advised();
    } else {
      int channel[2];
      ASSERT_EQ(::pipe(channel), 0);
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(channel[0]);
        // The child drops to gid and uid 65534 so the permissions apply to it; the group goes
        // first because after setuid it could no longer be changed. Exit 2 means the drop failed,
        // 3 a short write.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const std::string text = advised();
        const bool written = ::write(channel[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::_exit(written ? 0 : 3);
      }
      ::close(channel[1]);
      char buffer[4096];
      // Reads until end of file, which arrives once the child exits; the parent closed its own
      // write end first, or read would never see it.
      for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
      ::close(channel[0]);
      int status = 0;
      ::waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // The user the advice names is whoever ran advised(): uid 65534 in the child under root, else
    // the current user.
    const std::string me = root ? userName(65534) : userName(::geteuid());
    // The folder expected is base/lumetra, the first folder prepare would have to create.
    EXPECT_EQ(got, (base / "lumetra").string() + "\n" + c.expectedCause(base.string()) + "\n" +
                       c.expectedRemedy(base.string(), me));
  }
}

TEST(PrivateFolderAdvice, WithoutAHomeTheVariablesThatReplaceItAreNamed) {
  // There is no folder to name without a home, so the folder field is empty.
  const PrivateFilesAdvice advice = advise(PrivateFilesError{PrivateFilesError::Kind::noHomeDirectory, {}});
  EXPECT_EQ(advice.folder, "");
  EXPECT_EQ(advice.cause, "홈 디렉터리를 찾을 수 없어 기기 신원, 신뢰 기록과 설정을 안전하게 보관할 수 없습니다.");
  EXPECT_EQ(advice.remedy,
            "HOME을 이 사용자의 홈 디렉터리로 설정하거나, XDG_DATA_HOME과 XDG_CONFIG_HOME을 이 사용자만 쓰는 폴더의 "
            "절대 경로로 설정하세요.");
}

}  // namespace
}  // namespace quorvex::platform
