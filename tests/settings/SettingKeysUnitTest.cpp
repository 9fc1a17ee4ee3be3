// What every settings object's table of keys promises: Load and Save agree on each key, and
// a save replaces Option.ini once, so a save that fails leaves every old value.
#include "settings/SettingKeysUnit.h"

#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <type_traits>
#include <variant>

#include "platform/IniFileUnit.h"
#include "settings/OptionUnit.h"
#include "settings/SysOptionUnit.h"
#include "tests/settings/SettingsTestUtil.h"

namespace {

// Gives every key of the table a value of its own that is not its default: texts with
// Chinese (written in GBK), integers apart from each other, switches turned over.
template <typename TObject>
void SetDistinctValues(TObject& Object) {
  int Index = 0;
  for (const TSettingKey<TObject>& Key : TObject::Keys()) {
    ++Index;
    std::visit(
        [&](const auto& Field) {
          auto& Value = Object.*Field.Member;
          using TValue = std::decay_t<decltype(Value)>;
          if constexpr (std::is_same_v<TValue, std::string>) {
            Value = "值" + std::to_string(Index) + " " + Key.Key;
          } else if constexpr (std::is_same_v<TValue, int>) {
            Value = Field.Default + 1000 * Index;
          } else {
            Value = !Field.Default;
          }
        },
        Key.Field);
  }
}

// Loaded holds, for every key, what Saved holds (a saved key) or the default (a key that is
// only read, and is in no file here).
template <typename TObject>
void ExpectLoadedAsSaved(const TObject& Saved, const TObject& Loaded, const fs::path& Path) {
  for (const TSettingKey<TObject>& Key : TObject::Keys()) {
    std::visit(
        [&](const auto& Field) {
          if (Key.Use == TKeyUse::LoadAndSave) {
            EXPECT_EQ(Loaded.*Field.Member, Saved.*Field.Member) << Key.Key;
          } else {
            EXPECT_EQ(Loaded.*Field.Member, Field.Default) << Key.Key;
            EXPECT_EQ(TIniFile(Path.string()).ReadString(Key.Section, Key.Key, "<none>"), "<none>")
                << Key.Key << " is never written";
          }
        },
        Key.Field);
  }
}

template <typename TObject>
void ExpectDefaults(const TObject& Loaded) {
  for (const TSettingKey<TObject>& Key : TObject::Keys()) {
    std::visit(
        [&](const auto& Field) { EXPECT_EQ(Loaded.*Field.Member, Field.Default) << Key.Key; },
        Key.Field);
  }
}

// Both objects share [DoorlockOption] in one file: each is saved with a value of its own in
// every key, and both load back exactly those, so no key of one table is another's.
TEST_F(SettingsTest, LoadAndSaveAgreeOnEveryKeyOfBothTables) {
  for (const bool Existing : {false, true}) {
    SCOPED_TRACE(Existing ? "the target systems' file" : "no file");
    fs::remove(Path);
    if (Existing) {
      WriteWholeFile(Path, Fixture);
    }
    TOption Lock(Path.string());
    TSysOption Sys(Path.string());
    if (!Existing) {
      Lock.Load();
      Sys.Load();
      ExpectDefaults(Lock);
      ExpectDefaults(Sys);
    }
    SetDistinctValues(Lock);
    SetDistinctValues(Sys);
    Sys.Save();
    Lock.Save();

    TOption LockAgain(Path.string());
    TSysOption SysAgain(Path.string());
    LockAgain.Load();
    SysAgain.Load();
    ExpectLoadedAsSaved(Lock, LockAgain, Path);
    ExpectLoadedAsSaved(Sys, SysAgain, Path);

    const std::string Saved = ReadWholeFile(Path);
    SysAgain.Save();
    LockAgain.Save();
    EXPECT_EQ(ReadWholeFile(Path), Saved) << "saving what was loaded changes nothing";
  }
}

// Counts the times a file of the folder is replaced by a rename onto its name. The renames
// away from the temporary names are watched too: the kernel folds an event into the one
// before it when both are alike, and the temporary names tell the renames apart.
class TReplaceCounter {
 public:
  explicit TReplaceCounter(const fs::path& Dir) : FFd(inotify_init1(IN_NONBLOCK)) {
    EXPECT_GE(inotify_add_watch(FFd, Dir.c_str(), IN_MOVED_FROM | IN_MOVED_TO), 0);
  }
  ~TReplaceCounter() { ::close(FFd); }

  int Count(const std::string& Name) const {
    int Found = 0;
    alignas(inotify_event) char Buffer[4096];
    for (ssize_t Got; (Got = ::read(FFd, Buffer, sizeof Buffer)) > 0;) {
      for (ssize_t At = 0; At < Got;) {
        const auto* Event = reinterpret_cast<const inotify_event*>(Buffer + At);
        Found += (Event->mask & IN_MOVED_TO) != 0 && Event->len > 0 && Name == Event->name;
        At += static_cast<ssize_t>(sizeof(inotify_event) + Event->len);
      }
    }
    return Found;
  }

 private:
  int FFd;
};

TEST_F(SettingsTest, EachSaveReplacesTheFileOnce) {
  struct TCase {
    const char* Name;
    bool Existing;
    bool Lock;
  } Cases[] = {
      {"system options into the target systems' file", true, false},
      {"lock options into the target systems' file", true, true},
      {"system options into a new file", false, false},
      {"lock options into a new file", false, true},
  };
  for (const TCase& C : Cases) {
    fs::remove(Path);
    if (C.Existing) {
      WriteWholeFile(Path, Fixture);
    }
    TReplaceCounter Replaces(Dir);
    if (C.Lock) {
      TOption(Path.string()).Save();
    } else {
      TSysOption(Path.string()).Save();
    }
    EXPECT_EQ(Replaces.Count("Option.ini"), 1) << C.Name;
  }
}

// Lets the process write files of at most Bytes while it lives, as a full disk does; the
// write past it fails (instead of raising SIGXFSZ).
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Bytes) {
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    FOldHandler = ::signal(SIGXFSZ, SIG_IGN);
    const rlimit Limit{Bytes, FOld.rlim_max};
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &Limit), 0);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    ::signal(SIGXFSZ, FOldHandler);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FOld{};
  sighandler_t FOldHandler;
};

// The first key of the save fits, the last one makes the file too big for the disk: a
// save that wrote key by key left the first key new and the last one old.
TEST_F(SettingsTest, SaveThatDoesNotFitKeepsEveryOldValue) {
  WriteWholeFile(Path, Fixture);
  TOption O(Path.string());
  O.Load();
  O.PortName = "COM4";                  // as long as COM3
  O.CommonGate = std::string(64, '7');  // longer than the disk allows
  std::string Error;
  try {
    const TFileSizeLimit Full(Fixture.size() + 16);
    O.Save();
  } catch (const EIniWriteError& E) {
    Error = E.what();
  }
  EXPECT_EQ(Error, "Unable to write to " + Path.string());
  EXPECT_EQ(ReadWholeFile(Path), Fixture);
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1)
      << "the temporary file is gone";
  O.Save();  // with room on the disk again
  TOption Again(Path.string());
  Again.Load();
  EXPECT_EQ(Again.PortName, "COM4");
  EXPECT_EQ(Again.CommonGate, O.CommonGate);
}

}  // namespace
