// A fresh folder for one test, removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <string>

class TTempDir {
 public:
  // Throws std::runtime_error when no folder can be made.
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  // The folder with its trailing '/', as the programs name their own folder.
  const std::string& Path() const { return FPath; }
  // The file Name in the folder.
  std::string Path(const std::string& Name) const { return FPath + Name; }
  std::filesystem::path Dir() const { return FPath; }

 private:
  std::string FPath;
};
