// SHA-256 (FIPS 180-4) written out: no CryptoAPI, so it works the same on
// every Windows from XP on and needs nothing beyond kernel32.
#include "tools/common/sha256.h"

#include "tools/common/scoped_handle.h"

#include <cstdint>
#include <vector>

namespace {

// One constant for each of the 64 rounds, picked by the round's index in Compress. The order
// matters as much as the values: any change alters the digests.
constexpr std::uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t InitialState[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr std::size_t BlockBytes = 64;

// Rotates within 32 bits: RotateRight(1, 2) is 0x40000000. n must lie between 1 and 31, because a
// shift by 32 is undefined; the calls here pass 2 to 25.
std::uint32_t RotateRight(std::uint32_t x, int n)
{
    return (x >> n) | (x << (32 - n));
}

// The running digest: whole blocks are hashed as they fill, the rest waits.
class Sha256 {
public:
    // Between calls used_ stays below BlockBytes, so each pass takes at least one byte. With 60
    // bytes waiting and 10 added, the first pass takes 4 and compresses the block, and the second
    // leaves 6 waiting. How the data is split over calls does not change the digest.
    void Add(void const* data, std::size_t size)
    {
        auto const* bytes = static_cast<unsigned char const*>(data);
        total_ += size;
        while (size > 0) {
            std::size_t const take = size < BlockBytes - used_ ? size : BlockBytes - used_;
            for (std::size_t i = 0; i < take; ++i) {
                block_[used_ + i] = bytes[i];
            }
            used_ += take;
            bytes += take;
            size -= take;
            if (used_ == BlockBytes) {
                Compress();
                used_ = 0;
            }
        }
    }

    // Pads the message (a 1 bit, zeros, its length in bits), and gives the digest as hex.
    std::string Hex()
    {
        // Taken before the padding goes in, since Add counts those bytes in total_ too.
        std::uint64_t const bits = total_ * 8;
        unsigned char const one = 0x80;
        Add(&one, 1);
        unsigned char const zero = 0;
        // Leaves room for just the 8 length bytes. A 3-byte message gets 52 zeros and stays in one
        // block. With 56 bytes, the 0x80 makes 57, so the zeros fill that block, Add compresses
        // it, and 56 more go into a second one.
        while (used_ != BlockBytes - 8) {
            Add(&zero, 1);
        }
        unsigned char length[8];
        for (int i = 0; i < 8; ++i) {
            // Highest byte first: for 3 bytes, bits is 24, so the last byte is 0x18 and the others
            // are 0.
            length[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        }
        // These 8 bytes fill the block, so Add runs the last Compress and state_ holds the digest.
        // The padding is now part of the state, so Hex can be called once per object and nothing
        // may be added after it.
        Add(length, sizeof length);
        static char const digits[] = "0123456789abcdef";
        std::string hex;
        for (std::uint32_t word : state_) {
            // The top four bits come first and zeros are written too, so each word gives 8 digits
            // and the eight words 64.
            for (int shift = 28; shift >= 0; shift -= 4) {
                hex += digits[(word >> shift) & 0xF];
            }
        }
        return hex;
    }

private:
    void Compress()
    {
        std::uint32_t w[64];
        for (int i = 0; i < 16; ++i) {
            // Bytes form words with the first byte highest, whatever the machine's own order. Each
            // is widened before the shift, because a byte of 0x80 or more moved by 24 would
            // overflow a signed int.
            w[i] = static_cast<std::uint32_t>(block_[4 * i]) << 24 | static_cast<std::uint32_t>(block_[4 * i + 1]) << 16 |
                   static_cast<std::uint32_t>(block_[4 * i + 2]) << 8 | static_cast<std::uint32_t>(block_[4 * i + 3]);
        }
        for (int i = 16; i < 64; ++i) {
            std::uint32_t const s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^ (w[i - 15] >> 3);
            std::uint32_t const s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^ (w[i - 2] >> 10);
            // Each word builds on earlier ones, so the loop must run upwards. Unsigned sums wrap
            // at 32 bits, which the algorithm relies on.
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        std::uint32_t v[8];
        for (int i = 0; i < 8; ++i) {
            v[i] = state_[i];
        }
        for (int i = 0; i < 64; ++i) {
            // Copies of the old values, because the shifts below overwrite v. The fourth and
            // eighth are read from v directly, so v[3] and v[7] must be used before they are
            // assigned.
            std::uint32_t const a = v[0], b = v[1], c = v[2], e = v[4], f = v[5], g = v[6];
            std::uint32_t const s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
            // Where a bit of e is 1 the result takes f's bit, otherwise g's.
            std::uint32_t const choose = (e & f) ^ (~e & g);
            std::uint32_t const t1 = v[7] + s1 + choose + RoundConstants[i] + w[i];
            std::uint32_t const s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
            std::uint32_t const majority = (a & b) ^ (a & c) ^ (b & c);
            std::uint32_t const t2 = s0 + majority;
            v[7] = g;
            v[6] = f;
            v[5] = e;
            v[4] = v[3] + t1;
            v[3] = c;
            v[2] = b;
            v[1] = a;
            v[0] = t1 + t2;
        }
        for (int i = 0; i < 8; ++i) {
            // The block's result is added to the state from before it, which chains each block to
            // those that came earlier.
            state_[i] += v[i];
        }
    }

    std::uint32_t state_[8] = {InitialState[0], InitialState[1], InitialState[2], InitialState[3],
                               InitialState[4], InitialState[5], InitialState[6], InitialState[7]};
    unsigned char block_[BlockBytes] = {};
    std::size_t used_ = 0;    // bytes of block_ filled
    std::uint64_t total_ = 0; // bytes added, the padding's not counted
};

} // namespace

std::string Sha256Hex(void const* data, std::size_t size)
{
    Sha256 digest;
    digest.Add(data, size);
    return digest.Hex();
}

bool Sha256OfFile(std::wstring const& path, std::string& hex)
{
    // Sharing read, write and delete lets the open succeed while another program has the file open
    // for writing. Its contents can therefore change during the reading.
    ScopedHandle const file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) {
        return false;
    }
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) {
        return false; // a pipe or a device: not a file's contents
    }
    Sha256 digest;
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return false;
        }
        // A successful read of 0 bytes is the end of the file. An empty file gets here at once and
        // yields the digest of no bytes.
        if (got == 0) {
            break;
        }
        digest.Add(buffer.data(), got);
    }
    // Set after the last read has succeeded, so a failure leaves the caller's hex as it was.
    hex = digest.Hex();
    return true;
}
