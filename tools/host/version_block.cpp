#include "tools/host/version_block.h"

#include "tools/host/plugin_loader.h"

#include <cstdio>
#include <cstring>
#include <string>

VersionBlock ReadVersionBlock(HMODULE module)
{
    VersionBlock block;
    std::wstring const path = ModuleFilePathW(module);
    DWORD handle = 0;
    DWORD const size = path.empty() ? 0 : GetFileVersionInfoSizeW(path.c_str(), &handle);
    if (size == 0) {
        return block;
    }
    block.data_.resize(size);
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data_.data())) {
        block.data_.clear();
        return block;
    }
    struct Translation {
        WORD language;
        WORD codePage;
    };
    void* data = nullptr;
    UINT length = 0;
    if (VerQueryValueA(block.data_.data(), "\\VarFileInfo\\Translation", &data, &length) &&
        length >= sizeof(Translation)) {
        Translation translation;
        std::memcpy(&translation, data, sizeof translation);
        block.language_ = translation.language;
        block.codePage_ = translation.codePage;
    }
    return block;
}

char const* VersionBlock::String(char const* name) const
{
    if (data_.empty()) {
        return nullptr;
    }
    char query[96];
    std::snprintf(query, sizeof query, "\\StringFileInfo\\%04x%04x\\%s", language_, codePage_, name);
    void* data = nullptr;
    UINT length = 0;
    // VerQueryValueA only reads the block, whatever its first parameter's type says.
    if (VerQueryValueA(const_cast<char*>(data_.data()), query, &data, &length) && length > 0) {
        return static_cast<char const*>(data);
    }
    return nullptr;
}
