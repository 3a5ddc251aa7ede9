#pragma once

#include "cli/high.hpp"
