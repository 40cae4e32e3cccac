// Renames every symbol of the hash kit's portable sources, so that bench_hash can link a second
// copy of them built for this machine (-O3 -march=native) beside the library's. Included first
// by each file of this folder, before the kit's source it builds.
#ifndef OSTRINE_BENCH_NATIVE_RENAME_H
#define OSTRINE_BENCH_NATIVE_RENAME_H

#define hashkit hashkit_native
#define Blake512Init NativeBlake512Init
#define Blake512Update NativeBlake512Update
#define Blake512Close NativeBlake512Close
#define Bmw512Init NativeBmw512Init
#define Bmw512Update NativeBmw512Update
#define Bmw512Close NativeBmw512Close
#define Groestl512Init NativeGroestl512Init
#define Groestl512Update NativeGroestl512Update
#define Groestl512Close NativeGroestl512Close
#define Jh512Init NativeJh512Init
#define Jh512Update NativeJh512Update
#define Jh512Close NativeJh512Close
#define Keccak512Init NativeKeccak512Init
#define Keccak512Update NativeKeccak512Update
#define Keccak512Close NativeKeccak512Close
#define Skein512Init NativeSkein512Init
#define Skein512Update NativeSkein512Update
#define Skein512Close NativeSkein512Close
#define Hash9Digest NativeHash9Digest
#define Hash9DigestMany NativeHash9DigestMany
#define HashKitImplementation NativeHashKitImplementation
#define HashKitSupports NativeHashKitSupports
#define HashKitUse NativeHashKitUse
#define HashKitUsePortable NativeHashKitUsePortable
#define HashKitHasFastPath NativeHashKitHasFastPath

#endif
