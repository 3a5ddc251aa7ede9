#pragma once

#include <string>
#include <vector>

#include "platform/process.hpp"

namespace pelmarin::platform {

// The environment of a child: the caller's with the changes applied, as NAME=value texts.
std::vector<std::string> child_environment(const std::vector<EnvChange>& changes);

// The argv/envp form of texts: pointers into them, closed by a null pointer.
std::vector<char*> pointers(std::vector<std::string>& texts);

}  // namespace pelmarin::platform
