# Per-file flags of the hash kit: the x86-64 fast paths are built for the instruction sets they
# use and run only after a CPU check (fast_ops.cpp). Other files keep the default target.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set_source_files_properties(
    ${CMAKE_CURRENT_SOURCE_DIR}/crypto/groestl512_x86.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2;-maes;-mvaes")
  set_source_files_properties(
    ${CMAKE_CURRENT_SOURCE_DIR}/crypto/jh512_x86.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(
    ${CMAKE_CURRENT_SOURCE_DIR}/crypto/hash9_x86.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2;-mbmi;-mbmi2;-maes;-mvaes")
  set_source_files_properties(
    ${CMAKE_CURRENT_SOURCE_DIR}/crypto/hash9_avx512.cpp
    PROPERTIES COMPILE_OPTIONS "-mavx2;-mbmi;-mbmi2;-maes;-mvaes;-mavx512f;-mavx512vl;-mavx512bw")
endif()
