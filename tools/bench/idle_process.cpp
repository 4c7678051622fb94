// nivolta-bench-idle.exe FOLDER: one of the host-search comparison's idle
// processes. It loads every DLL in FOLDER, writes "ready" to its standard
// output, and keeps them until its standard input ends. A program of its own,
// not a face of nivolta-bench: the search passes over processes that run a
// copy of the program searching.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        return 2;
    }
    std::wstring const folder = argv[1];
    WIN32_FIND_DATAW found;
    HANDLE const search = FindFirstFileW((folder + L"*.dll").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            LoadLibraryW((folder + found.cFileName).c_str());
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "ready", 5, &written, nullptr);
    char byte = 0;
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got != 0) {
    }
    return 0;
}
