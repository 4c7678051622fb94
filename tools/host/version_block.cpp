#include "tools/host/version_block.h"

#include "tools/common/paths.h"
#include "tools/common/system_library.h"
#include "tools/common/text.h"

#include <cstring>
#include <string>

VersionBlock ReadVersionBlock(HMODULE module)
{
    return ReadVersionBlockOfFile(ModuleFilePath(module));
}

VersionBlock ReadVersionBlockOfFile(std::wstring const& path)
{
    VersionBlock block;
    if (path.empty()) {
        return block;
    }
    // Not imported: version.dll is not one of the DLLs every Windows loads
    // from its system folder whatever the program's folder holds.
    using InfoSize = DWORD(WINAPI*)(wchar_t const*, DWORD*);
    using Info = BOOL(WINAPI*)(wchar_t const*, DWORD, DWORD, void*);
    block.library_ = LoadSystemLibrary(L"version.dll");
    auto const infoSize = FunctionOf<InfoSize>(block.library_.Get(), "GetFileVersionInfoSizeW");
    auto const info = FunctionOf<Info>(block.library_.Get(), "GetFileVersionInfoW");
    block.query_ = FunctionOf<VersionBlock::QueryValue>(block.library_.Get(), "VerQueryValueA");
    if (infoSize == nullptr || info == nullptr || block.query_ == nullptr) {
        return block;
    }
    DWORD handle = 0;
    DWORD const size = infoSize(path.c_str(), &handle);
    if (size == 0) {
        return block;
    }
    block.data_.resize(size);
    if (!info(path.c_str(), 0, size, block.data_.data())) {
        block.data_.clear();
        return block;
    }
    struct Translation {
        WORD language;
        WORD codePage;
    };
    void* data = nullptr;
    UINT length = 0;
    if (block.query_(block.data_.data(), "\\VarFileInfo\\Translation", &data, &length) &&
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
    // The table's key is the translation in hex, language then code page
    // ("040904B0"); keys compare without regard to case.
    std::string const query =
        "\\StringFileInfo\\" + HexDigits(language_, 4) + HexDigits(codePage_, 4) + "\\" + name;
    void* data = nullptr;
    UINT length = 0;
    // VerQueryValueA only reads the block, whatever its first parameter's type says.
    if (query_(data_.data(), query.c_str(), &data, &length) && length > 0) {
        return static_cast<char const*>(data);
    }
    return nullptr;
}
