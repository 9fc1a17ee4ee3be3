#include "tests/support/TempDirUnit.h"

#include <stdlib.h>

#include <stdexcept>
#include <system_error>

TTempDir::TTempDir() {
  std::string Template = (std::filesystem::temp_directory_path() / "orvo-test-XXXXXX").string();
  if (mkdtemp(Template.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  FPath = Template + "/";
}

TTempDir::~TTempDir() {
  namespace fs = std::filesystem;
  // A test may leave a file or folder without write permission behind: give it back first,
  // so that the removal does not stop there.
  std::error_code Ignored;
  for (auto It = fs::recursive_directory_iterator(FPath, Ignored);
       !Ignored && It != fs::recursive_directory_iterator(); It.increment(Ignored)) {
    fs::permissions(It->path(), fs::perms::owner_all, fs::perm_options::add, Ignored);
  }
  Ignored.clear();
  fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, Ignored);
  fs::remove_all(FPath, Ignored);
}
