// The chained proof-of-work hash over the six 512-bit functions of the hash kit. Pure; any
// thread may call it. Works on stack buffers only.
#ifndef OSTRINE_CRYPTO_HASH9_H
#define OSTRINE_CRYPTO_HASH9_H

#include <cstddef>

// Nine steps of 64-byte digests: BLAKE, BMW, Groestl or Skein, Groestl, JH, BLAKE or BMW,
// Keccak, Skein, Keccak or JH. A selector step takes its first function when bit 3 of byte 0
// of the digest entering it is set. out = the first 32 bytes of the last digest.
void Hash9Digest(const unsigned char* data, size_t len, unsigned char out[32]);

// Hash9 of count messages of len bytes each, laid out one after the other (message i at
// data + i * len); digest i goes to out + 32 * i, in the order of the messages. The same
// digests as Hash9Digest, at a higher rate where the CPU can hash several messages at once (as
// a miner trying nonces does). The vector paths group the messages of each selector step by
// the function they take, eight or four to a call, from up to 64 messages at a time: 16 or
// more per call leave few lanes empty, 8 gain less.
void Hash9DigestMany(const unsigned char* data, size_t len, size_t count, unsigned char* out);

#endif
