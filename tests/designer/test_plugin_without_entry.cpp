// A shared library that is no design plug-in: it lacks the registration function.

extern "C" int BrelixTestNotAPlugin() { return 1; }
