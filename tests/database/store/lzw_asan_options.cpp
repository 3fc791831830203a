// Options of the codec's AddressSanitizer build: overruns are what it is
// for. Leak checking needs to stop the process with ptrace at exit, which
// containers often refuse; it would fail the test discovery there.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
