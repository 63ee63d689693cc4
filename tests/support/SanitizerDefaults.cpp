// What the sanitizers know of the libraries the tests load, compiled into
// every test binary so that no environment has to carry it.

extern "C" {

// Leaks inside system libraries, not in Brindova's code.
const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n"
           "leak:libdbus\n"
           "leak:libpulse\n"
           "leak:libasound\n"
           "leak:libjack\n"
           "leak:libGLX_mesa\n"
           "leak:libgallium\n"
           "leak:swrast_dri\n"
           "leak:libLLVM\n"
           "leak:libX11\n"
           "leak:libxcb\n"
           // RtAudio 5.2's PulseAudio backend does not free a conversion
           // buffer it allocates when a stream opens, even after closeStream.
           "leak:RtApiPulse::probeDeviceOpen\n";
}

const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

// FluidSynth reads a sound font's samples in OpenMP tasks; libgomp's own
// barriers are not seen by ThreadSanitizer, so its team's hand-overs look
// like races.
const char* __tsan_default_suppressions() {
    return "race:libgomp.so\n"
           "called_from_lib:libgomp.so\n";
}

const char* __tsan_default_options() {
    return "halt_on_error=1:second_deadlock_stack=1";
}

} // extern "C"
