#pragma once

#include "common/low.hpp"
#include "platform/paths.hpp"
