// A library without the plug-in entry point.
extern "C" __attribute__((visibility("default"))) int engine_plugin_no_entry_marker() { return 7; }
