// Whole files and texts as the tests read and write them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// The file's bytes; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& Path);
// Replaces the file's bytes (creating it).
void WriteWholeFile(const std::filesystem::path& Path, const std::string& Bytes);
// How often Part occurs in Text.
std::size_t CountOf(const std::string& Text, const std::string& Part);
