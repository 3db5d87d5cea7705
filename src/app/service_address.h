#pragma once

#include <string>

// The three addresses, built from the service host of the build.
std::string ServiceHost();
std::string BareComposeAddress();
std::string ComposeAddress();
std::string HomePageAddress();
