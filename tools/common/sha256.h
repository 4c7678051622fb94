// SHA-256 of a file or of bytes in memory, written out as 64 lower-case hex
// digits: how the tools tell two copies of a file apart and name them.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

// The digest of `size` bytes at `data`, as hex.
std::string Sha256Hex(void const* data, std::size_t size);

// The digest of a file's contents, as hex; false when it cannot be read.
bool Sha256OfFile(std::wstring const& path, std::string& hex);
