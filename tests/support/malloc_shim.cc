// Test support: a machine whose memory runs out. Loaded into a program under
// test with LD_PRELOAD; with VYX_FAIL_ALLOCATION_AT=N in its environment,
// every allocation from the Nth on that the program makes (counted from the
// start of main, so the C and C++ runtimes can start) returns null with
// ENOMEM, as malloc does on an exhausted machine; operator new then throws
// std::bad_alloc. Without the variable it changes nothing. On exit it writes
// the number of allocations counted to the file VYX_ALLOCATION_COUNT names,
// so a test knows how far to sweep.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

bool armed = false;   // main has started
long fail_at = 0;     // 0: never fail
long calls = 0;       // allocations since main started
const char* count_file = nullptr;

bool exhausted() {
  if (!armed) return false;
  ++calls;
  if (fail_at > 0 && calls >= fail_at) {
    errno = ENOMEM;
    return true;
  }
  return false;
}

using main_fn = int (*)(int, char**, char**);
main_fn real_main = nullptr;

// Written with write(2) only: nothing here may allocate.
void write_count() {
  if (!count_file) return;
  int fd = ::open(count_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  char digits[24];
  int n = 0;
  long v = calls;
  char rev[24];
  do {
    rev[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 && n < 23);
  for (int i = 0; i < n; ++i) digits[i] = rev[n - 1 - i];
  ssize_t w = ::write(fd, digits, static_cast<size_t>(n));
  (void)w;
  ::close(fd);
}

int counted_main(int argc, char** argv, char** envp) {
  const char* at = std::getenv("VYX_FAIL_ALLOCATION_AT");
  fail_at = at ? std::atol(at) : 0;
  count_file = std::getenv("VYX_ALLOCATION_COUNT");
  armed = true;
  int code = real_main(argc, argv, envp);
  armed = false;
  write_count();
  return code;
}

}  // namespace

extern "C" {

void* malloc(size_t n) { return exhausted() ? nullptr : __libc_malloc(n); }
void* calloc(size_t k, size_t n) {
  return exhausted() ? nullptr : __libc_calloc(k, n);
}
void* realloc(void* p, size_t n) {
  return exhausted() ? nullptr : __libc_realloc(p, n);
}
void* memalign(size_t a, size_t n) {
  return exhausted() ? nullptr : __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
  return exhausted() ? nullptr : __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
  if (exhausted()) return ENOMEM;
  void* p = __libc_memalign(a, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

// The program's own main is wrapped so that counting starts there.
int __libc_start_main(main_fn main, int argc, char** argv, void (*init)(),
                      void (*fini)(), void (*rtld_fini)(), void* stack_end) {
  using start_fn = int (*)(main_fn, int, char**, void (*)(), void (*)(),
                           void (*)(), void*);
  auto real =
      reinterpret_cast<start_fn>(dlsym(RTLD_NEXT, "__libc_start_main"));
  real_main = main;
  return real(counted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

}  // extern "C"
