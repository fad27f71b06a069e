// A library for the module tests to load, ask about and unload.
extern "C" __attribute__((visibility("default"))) int PinModuleAnswer() { return 42; }
