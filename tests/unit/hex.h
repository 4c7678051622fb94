/*
 * Formats a number as 0x and uppercase hexadecimal digits, unpadded.
 */
#pragma once

#include <cstdio>
#include <string>

inline std::string Hex(unsigned long long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", value);
    return text;
}
