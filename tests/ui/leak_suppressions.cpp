// label: screens
// Leaks of libraries below Qt that ui_tests cannot free, for LeakSanitizer
// (one definition per test executable: add further lines here).
//   libdbus: the xcb platform's session-bus probe keeps a buffer to the end
//   of the process.
//   libfontconfig: the font configuration Qt loads for text layout keeps its
//   pattern cache to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }
