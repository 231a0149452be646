// A CONVHOST.DLL without ERRORHANDLERCH: the error layer must then stay silent.
extern "C" __attribute__((visibility("default"))) int testhostWithoutHandler() {
    return 1;
}
