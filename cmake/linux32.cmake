# The 32-bit Linux build (size_t of 32 bits, as in the Windows product) on a 64-bit Debian, with
# the biarch runtimes (gcc-multilib, lib32stdc++-12-dev) and the i386 packages of the libraries
# (libcurl4-openssl-dev:i386). The compiler stays the caller's choice (the fuzz build names clang).
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
# pkg-config would otherwise answer with the 64-bit libraries beside them.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
