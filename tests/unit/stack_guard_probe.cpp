// A program compiled as nivolta-check's code is, with the stack protector and
// the check's own guard word (tools/check/faces/stack_guard.cpp), for
// stack_guard_test:
//   stack_guard_probe guard        prints the guard word, in hex
//   stack_guard_probe copy TEXT    copies TEXT into an 8-byte buffer on its
//                                  stack, then prints "returned"
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" std::uintptr_t __stack_chk_guard;

namespace {

// Protected, as it has an array: a TEXT longer than the buffer overwrites
// the guard word that lies after it.
__attribute__((noinline)) void CopyOntoStack(char const* text)
{
    char buffer[8];
    std::strcpy(buffer, text);
    asm volatile("" : : "r"(buffer) : "memory"); // the copy stays
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "guard") == 0) {
        std::printf("%08lx\n", static_cast<unsigned long>(__stack_chk_guard));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "copy") == 0) {
        CopyOntoStack(argv[2]);
        std::printf("returned\n");
        return 0;
    }
    return 2;
}
