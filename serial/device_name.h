#pragma once
// The device path a port name is opened under: ports numbered 10 and above
// need the device-namespace prefix, lower ones open by their plain name.
#include <string>

std::string MakeDeviceName(const std::string& strName);
