/*
 * Reduces a host's plug-in paths to their distinct folders, comparing folded keys but returning
 * the spelling met first.
 */
#include "tools/check/decide/host_search.h"

#include "tools/common/paths.h"

#include <algorithm>

std::vector<std::wstring> PluginFolders(HostProcess const& host)
{
    std::vector<std::wstring> folders;
    std::vector<std::wstring> seen; // folded
    for (std::wstring const& plugin : host.plugins) {
        std::wstring folder = FolderOf(plugin);
        if (folder.empty()) {
            continue; // no folder in the path
        }
        // Overwrites the last character rather than appending, so it relies on FolderOf keeping
        // the separator; the empty check above keeps back() valid.
        folder.back() = L'\\';
        std::wstring const key = FoldedPath(folder);
        if (std::find(seen.begin(), seen.end(), key) == seen.end()) {
            seen.push_back(key);
            folders.push_back(folder);
        }
    }
    return folders;
}
