// label: shell-ui
// fontconfig keeps its configuration caches until the process ends and never
// frees them; LeakSanitizer would blame every test that draws text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
