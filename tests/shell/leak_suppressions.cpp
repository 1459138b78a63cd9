// label: shell-ui
// Leaks of libraries below Qt that shell_tests cannot free, for LeakSanitizer:
//   libfontconfig: its configuration caches live until the process ends, and
//   every test that draws text would be blamed.
//   libdbus: the xcb platform's session-bus probe (the suite on a private X
//   server) keeps a buffer to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
