#pragma once
#include "core/text/a.h"
