// placeholder, replaced by the frame
extern "C" __attribute__((visibility("default"))) int Initialize(void*) { return 0; }
extern "C" __attribute__((visibility("default"))) int Terminate() { return 0; }
extern "C" __attribute__((visibility("default"))) int GetPluginInfo(int, char*, int) { return 0; }
