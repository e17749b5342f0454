// A design plug-in for the plug-in loading test: registers the palette page "Test Plugin" with
// one component class, and counts how often it was registered.

#include "platform/component.h"
#include "platform/design_registry.h"

namespace {

class TTestPluginThing : public brelix::platform::Component {
  BRELIX_PERSISTENT_CLASS
};

const brelix::platform::ClassInfo& TTestPluginThing::StaticClass() {
  static brelix::platform::ClassInfo info("TTestPluginThing", &Component::StaticClass(),
                                          [] { return std::make_unique<TTestPluginThing>(); });
  return info;
}

int registrations = 0;

}  // namespace

extern "C" void BrelixRegisterPlugin() {
  ++registrations;
  brelix::platform::RegisterComponents("Test Plugin", {&TTestPluginThing::StaticClass()});
}

extern "C" int BrelixTestPluginRegistrations() { return registrations; }
