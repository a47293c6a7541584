// A library whose entry point offers no plug-in.
class Plugin;

extern "C" __attribute__((visibility("default"))) Plugin *ce_init() { return nullptr; }
