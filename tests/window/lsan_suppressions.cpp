// The X and font libraries keep caches for the life of the display
// connection, which the window back end keeps to the process's end: not
// leaks of ours (read by LeakSanitizer in the asan build; unused elsewhere).
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libX11.so\nleak:libXft.so\nleak:libfltk.so\nleak:libxcb.so\nleak:libfreetype.so\n";
}
