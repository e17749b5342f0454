// The plug-in's registration entry, called once by the designer after loading the plug-in. The
// report component, its property editors and its component editor will be registered here;
// until then the plug-in loads and registers nothing, and offers the template editor window to
// the code that links it.

extern "C" __attribute__((visibility("default"))) void BrelixRegisterPlugin() {}
