#include "app/service_address.h"

// Only this file sees the service host, so a build for another host recompiles one file.
std::string ServiceHost() { return AUTOPOSTER_SERVICE_HOST; }
std::string BareComposeAddress() { return ServiceHost() + "/compose/tweet"; }
std::string ComposeAddress() { return "https://" + ServiceHost() + "/compose/tweet"; }
std::string HomePageAddress() { return ServiceHost() + "/"; }
